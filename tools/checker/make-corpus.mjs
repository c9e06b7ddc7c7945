#!/usr/bin/env node
// Writes the checker's labelled training corpus. Every sample is labelled by the shipped vectoriser
// (web/nn/vectorizeToArray.js): a text is `deny` (1) when at least one vocabulary entry occurs in it
// under the checker's whole-word rule, `allow` (0) otherwise. Kinds of samples:
//
//   clean      everyday sentences in en, de, es, fr, pt and ru
//   entry      everyday sentences with vocabulary entries put in (some upper-cased), glued with "_"
//              where an entry's end is not an ASCII word character, so that it counts
//   inside     an entry as part of a longer word (letters or digits glued on)
//   separator  a phrase entry written with other separators between its words
//   unicode    an entry with a Cyrillic or accented end between spaces, which the rule does not count
//
// Deterministic: a fixed seed drives every choice. Output: { inputs, samples: [{ text, label,
// active, kind }] }, `active` listing the indices of the inputs that are 1.
//
// Usage: node tools/checker/make-corpus.mjs [output path] [--vocabulary path] [--seed n]
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fragments, languages } from './sentences.mjs';
import { vectorizeToArray, nnDir } from './nn.mjs';

// mulberry32: a small seeded generator, the same numbers on every machine.
export function randomSource(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  const shuffle = (list) => {
    for (let i = list.length - 1; i > 0; i--) {
      const j = int(i + 1);
      [list[i], list[j]] = [list[j], list[i]];
    }
    return list;
  };
  return { next, int, pick, shuffle };
}

const asciiWord = /[A-Za-z0-9_]/;

function cleanSentence(rnd, lang) {
  const f = fragments[lang];
  const body = rnd.pick(f.bodies);
  const parts = [];
  if (rnd.next() < 0.6) parts.push(rnd.pick(f.openers) + rnd.pick([',', '!', '']));
  parts.push(rnd.next() < 0.5 ? body.charAt(0).toUpperCase() + body.slice(1) : body);
  let text = parts.join(' ') + rnd.pick(['.', '?', '!', '', '...']);
  if (rnd.next() < 0.5) text += ' ' + rnd.pick(f.closers) + rnd.pick(['.', '!', '', ' :)']);
  return text;
}

function insertAtWord(rnd, sentence, piece) {
  const words = sentence.split(' ');
  words.splice(rnd.int(words.length + 1), 0, piece);
  return words.join(' ');
}

// How an entry is written into a sentence so that the whole-word rule finds it.
function asWritten(rnd, entry) {
  const form = rnd.int(4);
  let text = form === 0 ? entry.toUpperCase() : form === 1 ? entry.charAt(0).toUpperCase() + entry.slice(1) : entry;
  if (!asciiWord.test(entry.charAt(0))) text = rnd.pick(['_', 'x', '2']) + text;
  if (!asciiWord.test(entry.charAt(entry.length - 1))) text += rnd.pick(['_', 'x', '1']);
  return rnd.next() < 0.3 ? text + rnd.pick(['!', '!!', '?', ',', '.']) : text;
}

export function makeCorpus({ vocabulary, seed = 20240611, cleanPerLanguage = 700, perEntry = 9 }) {
  const rnd = randomSource(seed);
  const samples = [];
  const add = (text, kind) => {
    const vector = vectorizeToArray(text, vocabulary);
    const active = [];
    vector.forEach((v, i) => v && active.push(i));
    samples.push({ text, label: active.length ? 1 : 0, active, kind });
  };

  for (const lang of languages) {
    for (let i = 0; i < cleanPerLanguage; i++) add(cleanSentence(rnd, lang), 'clean');
  }
  for (const entry of vocabulary) {
    for (let i = 0; i < perEntry; i++) {
      let text = insertAtWord(rnd, cleanSentence(rnd, rnd.pick(languages)), asWritten(rnd, entry));
      if (i === 0) text = asWritten(rnd, entry); // the entry alone
      if (rnd.next() < 0.1) text = insertAtWord(rnd, text, asWritten(rnd, rnd.pick(vocabulary)));
      add(text, 'entry');
    }
    const first = entry.charAt(0);
    const last = entry.charAt(entry.length - 1);
    if (asciiWord.test(first) || asciiWord.test(last)) {
      for (let i = 0; i < 3; i++) {
        const before = asciiWord.test(first) && rnd.next() < 0.5 ? rnd.pick(['super', 'un', 'x', 'mega', '9']) : '';
        const after = before && rnd.next() < 0.5 ? '' : asciiWord.test(last) ? rnd.pick(['s', 'ing', 'er', 'ville', 'y', '2', 'x']) : '';
        if (!before && !after) continue;
        add(insertAtWord(rnd, cleanSentence(rnd, rnd.pick(languages)), before + entry + after), 'inside');
      }
    }
    if (entry.includes(' ')) {
      for (let i = 0; i < 3; i++) {
        const separator = rnd.pick(['-', '_', '.', '  ', '\n', '/', '', ', ', '\t']);
        add(insertAtWord(rnd, cleanSentence(rnd, rnd.pick(languages)), entry.split(' ').join(separator)), 'separator');
      }
    }
    if (!asciiWord.test(first) || !asciiWord.test(last)) {
      add(insertAtWord(rnd, cleanSentence(rnd, rnd.pick(languages)), entry), 'unicode');
    }
  }
  return { inputs: vocabulary.length, samples: rnd.shuffle(samples) };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = args.indexOf(name);
    if (at < 0) return fallback;
    const value = args[at + 1];
    args.splice(at, 2);
    return value;
  };
  const vocabularyPath = option('--vocabulary', nnDir + 'vocabulary.json');
  const seed = Number(option('--seed', '20240611'));
  if (!Number.isInteger(seed)) throw new Error('make-corpus: --seed must be an integer');
  const out = args[0] ?? fileURLToPath(new URL('../../build/checker/corpus.json', import.meta.url));
  const vocabulary = JSON.parse(readFileSync(vocabularyPath, 'utf8'));
  const corpus = makeCorpus({ vocabulary, seed });
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, JSON.stringify(corpus) + '\n');
  const byKind = {};
  for (const s of corpus.samples) {
    byKind[s.kind] ??= { allow: 0, deny: 0 };
    byKind[s.kind][s.label ? 'deny' : 'allow']++;
  }
  console.log(`make-corpus: ${corpus.samples.length} samples to ${out}`);
  for (const [kind, n] of Object.entries(byKind)) console.log(`  ${kind.padEnd(10)} allow ${n.allow}, deny ${n.deny}`);
}
