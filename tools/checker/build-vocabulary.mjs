#!/usr/bin/env node
// Builds web/nn/vocabulary.json, the checker's input vocabulary, from the public word lists of the
// `naughty-words` package (one JSON array per language). Rules, applied in this order:
//
//  1. Normalise: NFC, lower case, trimmed, inner whitespace collapsed to one space.
//  2. Keep entries of 2 to 29 characters that begin and end with a letter or digit, contain only
//     letters, digits, spaces, hyphens and apostrophes, and whose letters are all of one script
//     (Latin, or Cyrillic for Russian).
//  3. Drop entries that ordinary messages use: those occurring as whole words in the everyday
//     fragments of sentences.mjs, and the everyday words listed below.
//  4. An entry found in several lists belongs to the first language of `plan`.
//  5. Within each language, single words and phrases (entries with a space) are ordered by the
//     SHA-256 of the entry, a fixed shuffle; for each letter of `requiredLetters` not yet present,
//     the first entry holding it is taken first; then each quota is filled in that order.
//  6. The result is written in plan order; the totals are checked against the expected shape.
//
// Usage: node tools/checker/build-vocabulary.mjs [output path]
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { allFragments } from './sentences.mjs';

const require = createRequire(import.meta.url);

// Per language: how many single words and how many phrases to take.
export const plan = [
  { lang: 'en', single: 50, multi: 84 },
  { lang: 'de', single: 30, multi: 0 },
  { lang: 'fr', single: 18, multi: 10 },
  { lang: 'es', single: 14, multi: 9 },
  { lang: 'pt', single: 10, multi: 7 },
  { lang: 'it', single: 8, multi: 6 },
  { lang: 'nl', single: 6, multi: 8 },
  { lang: 'tr', single: 4, multi: 0 },
  { lang: 'ru', single: 40, multi: 22, script: 'Cyrillic' },
];

export const expected = { total: 326, phrases: 146, latin: 264, cyrillic: 62 };
export const requiredLetters = ['é', 'ö', 'ü', 'ß', 'ñ', 'ç'];

// Ordinary words of the interface languages that some lists mark anyway.
const everydayWords = new Set([
  // en
  'beaver', 'cock', 'balls', 'escort', 'snatch', 'bang', 'hardcore', 'nude', 'nudity', 'sex', 'sexy',
  'girl on', 'taste my', 'tied up', 'tight white', 'tongue in a', 'tainted love', 'jelly donut', 'huge fat',
  'hot chick', 'wrapping men', 'violet wand', 'pleasure chest', 'strip club', 'booty call',
  // de / fr / es / pt / it / nl / tr
  'bitte', 'bonze', 'mufti', 'popel', 'nackt', 'con', 'folle', 'gerbe', 'bander', 'pipi', 'caca',
  'asno', 'drogas', 'infierno', 'martillo', 'trio', 'orina', 'nazi', 'racista', 'idiota',
  'aborto', 'amador', 'aranha', 'burro', 'cerveja', 'comer', 'inferno', 'mama', 'saco', 'torneira',
  'bissexual', 'heterosexual', 'homosexual', 'homem gay', 'lolita', 'de ballen', 'gras maaien',
  'de hond uitlaten', 'nave scuola', 'zio cantante', 'anita', 'fava', 'mona', 'vacca', 'palle', 'bekken',
  'sike', 'concha', 'corno', 'ariano', 'frango assado', 'passar um cheque',
  // ru
  'какая разница', 'другой дразнится', 'голый', 'обнаженный', 'мент', 'бугор', 'хапать', 'секс',
  'половое сношение', 'на фиг', 'фига', 'офигеть',
]);

const inner = /^[\p{L}\p{N}][\p{L}\p{N} '\-]*[\p{L}\p{N}]$/u;
const scripts = {
  Latin: /^[\p{Script=Latin}\p{N} '\-]+$/u,
  Cyrillic: /^[\p{Script=Cyrillic}\p{N} '\-]+$/u,
};

export function normalise(raw) {
  return raw.normalize('NFC').toLowerCase().trim().replace(/\s+/g, ' ');
}

// Whole-word occurrence with Unicode letters as word characters (so Cyrillic words are found too).
function occursIn(entry, text) {
  const escaped = entry.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&');
  return new RegExp(`(?<![\\p{L}\\p{N}_])${escaped}(?![\\p{L}\\p{N}_])`, 'u').test(text);
}

const sha = (s) => createHash('sha256').update(s).digest('hex');
const byHash = (a, b) => (sha(a) < sha(b) ? -1 : sha(a) > sha(b) ? 1 : 0);

export function buildVocabulary() {
  const everyday = allFragments().map((f) => f.toLowerCase()).join('\n');
  const seen = new Set();
  const pools = plan.map(({ lang, script = 'Latin' }) => {
    const list = require(`naughty-words/${lang}.json`);
    const single = [];
    const multi = [];
    for (const raw of list) {
      const entry = normalise(raw);
      if (seen.has(entry)) continue;
      if (entry.length < 2 || entry.length > 29 || !inner.test(entry) || !scripts[script].test(entry)) continue;
      if (everydayWords.has(entry) || occursIn(entry, everyday)) continue;
      seen.add(entry);
      (entry.includes(' ') ? multi : single).push(entry);
    }
    return { single: single.sort(byHash), multi: multi.sort(byHash) };
  });

  const chosen = plan.map(() => ({ single: [], multi: [] }));
  const taken = () => chosen.flatMap((c) => [...c.single, ...c.multi]);
  for (const letter of requiredLetters) {
    if (taken().some((e) => e.includes(letter))) continue;
    let found = false;
    for (let i = 0; i < plan.length && !found; i++) {
      for (const kind of ['single', 'multi']) {
        if (chosen[i][kind].length >= plan[i][kind]) continue;
        const hit = pools[i][kind].find((e) => e.includes(letter));
        if (hit) {
          chosen[i][kind].push(hit);
          found = true;
          break;
        }
      }
    }
    if (!found) throw new Error(`build-vocabulary: no list offers an entry with "${letter}"`);
  }
  plan.forEach((p, i) => {
    for (const kind of ['single', 'multi']) {
      for (const entry of pools[i][kind]) {
        if (chosen[i][kind].length >= p[kind]) break;
        if (!chosen[i][kind].includes(entry)) chosen[i][kind].push(entry);
      }
      if (chosen[i][kind].length < p[kind]) {
        throw new Error(`build-vocabulary: ${p.lang} offers only ${chosen[i][kind].length} of ${p[kind]} ${kind} entries`);
      }
    }
  });

  const vocabulary = chosen.flatMap((c) => [...c.single.sort(byHash), ...c.multi.sort(byHash)]);
  const counts = {
    total: vocabulary.length,
    phrases: vocabulary.filter((e) => e.includes(' ')).length,
    latin: vocabulary.filter((e) => scripts.Latin.test(e)).length,
    cyrillic: vocabulary.filter((e) => scripts.Cyrillic.test(e)).length,
  };
  for (const key of Object.keys(expected)) {
    if (counts[key] !== expected[key]) {
      throw new Error(`build-vocabulary: ${key} is ${counts[key]}, expected ${expected[key]}`);
    }
  }
  return vocabulary;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = process.argv[2] ?? fileURLToPath(new URL('../../web/nn/vocabulary.json', import.meta.url));
  const vocabulary = buildVocabulary();
  writeFileSync(out, `[\n${vocabulary.map((e) => `  ${JSON.stringify(e)}`).join(',\n')}\n]\n`);
  console.log(`build-vocabulary: wrote ${vocabulary.length} entries to ${out}`);
}
