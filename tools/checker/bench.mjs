#!/usr/bin/env node
// Benchmark of the message checker in Chromium: judgements per second inside the real worker for
// typical message lengths, and the first-answer latency of a fresh worker (script, model and
// vocabulary loads included). Serves web/nn from a local server on 127.0.0.1; prints figures only.
//
//   node tools/checker/bench.mjs [--texts 20000]
import { createServer } from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import { chromium } from '@playwright/test';
import { fragments, languages } from './sentences.mjs';
import { nnDir } from './nn.mjs';
import { randomSource } from './make-corpus.mjs';

const countArg = process.argv.indexOf('--texts');
const perLength = countArg > 0 ? Number(process.argv[countArg + 1]) : 20000;
if (!Number.isInteger(perLength) || perLength < 100) throw new Error('bench: --texts needs a whole number >= 100');

const page = '<!doctype html><title>checker bench</title>';
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  const name = path.startsWith('/nn/') ? path.slice(4) : '';
  if (path === '/') {
    res.writeHead(200, { 'content-type': 'text/html' }).end(page);
  } else if (/^[\w.]+\.(js|json)$/.test(name) && existsSync(nnDir + name)) {
    res.writeHead(200, {
      'content-type': name.endsWith('.js') ? 'text/javascript' : 'application/json',
      'cache-control': 'no-store',
    });
    res.end(readFileSync(nnDir + name));
  } else {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// Typical messages: everyday sentences of about 40, 150 and 600 characters, one in ten carrying a
// vocabulary entry.
const vocabulary = JSON.parse(readFileSync(nnDir + 'vocabulary.json', 'utf8'));
const rnd = randomSource(7);
function message(length) {
  const lang = rnd.pick(languages);
  const f = fragments[lang];
  let text = '';
  while (text.length < length) text += (text ? ' ' : '') + rnd.pick([...f.openers, ...f.bodies, ...f.closers]) + '.';
  text = text.slice(0, length);
  return rnd.next() < 0.1 ? `${text} ${rnd.pick(vocabulary)}` : text;
}
const lengths = [40, 150, 600];
const batches = lengths.map((n) => Array.from({ length: perLength }, () => message(n)));

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const tab = await browser.newPage();
  await tab.goto(origin + '/');
  const result = await tab.evaluate(
    async ({ batches, lengths }) => {
      const ask = (worker, texts) =>
        new Promise((resolve, reject) => {
          const answers = [];
          worker.onmessage = (e) => {
            answers.push(e.data);
            if (answers.length === texts.length) resolve(answers);
          };
          worker.onerror = (e) => reject(new Error(e.message));
          for (const t of texts) worker.postMessage(t);
        });
      const firstAnswers = [];
      for (let i = 0; i < 7; i++) {
        const started = performance.now();
        const worker = new Worker('/nn/checkMessage.worker.js');
        await ask(worker, ['Hello, are we still meeting tomorrow?']);
        firstAnswers.push(performance.now() - started);
        worker.terminate();
      }
      const worker = new Worker('/nn/checkMessage.worker.js');
      await ask(worker, batches[0].slice(0, 500)); // load and warm up
      const throughput = [];
      for (let b = 0; b < batches.length; b++) {
        const started = performance.now();
        const answers = await ask(worker, batches[b]);
        const seconds = (performance.now() - started) / 1000;
        throughput.push({
          length: lengths[b],
          perSecond: batches[b].length / seconds,
          denied: answers.filter((a) => a === 'deny').length / answers.length,
        });
      }
      worker.terminate();
      return { firstAnswers, throughput };
    },
    { batches, lengths },
  );
  const sorted = result.firstAnswers.slice().sort((a, b) => a - b);
  console.log(`checker bench (Chromium ${browser.version()}, ${perLength} texts per length)`);
  console.log(
    `first answer of a fresh worker (loads included): median ${sorted[3].toFixed(1)} ms, ` +
      `first run ${result.firstAnswers[0].toFixed(1)} ms, worst ${sorted[6].toFixed(1)} ms`,
  );
  for (const t of result.throughput) {
    console.log(
      `messages of ~${String(t.length).padStart(3)} characters: ${Math.round(t.perSecond).toLocaleString('en')} ` +
        `judgements/s (${(100 * t.denied).toFixed(1)}% denied)`,
    );
  }
} finally {
  await browser.close();
  server.close();
}
