// Adds up the results of every suite and prints "N passed, N failed". A suite that left no
// result file counts as one failure, so a crashed runner cannot pass unnoticed.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
const suites = [];

function readJson(name) {
  const path = join(dir, name);
  return existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : undefined;
}

const ctestXml = existsSync(join(dir, 'ctest.xml')) ? readFileSync(join(dir, 'ctest.xml'), 'utf8') : undefined;
if (ctestXml) {
  const attr = (name) => Number((ctestXml.match(new RegExp(`<testsuite[^>]*\\s${name}="(\\d+)"`)) ?? [])[1] ?? 0);
  const total = attr('tests');
  const failed = attr('failures') + attr('errors');
  const skipped = attr('skipped') + attr('disabled');
  suites.push(['C++ unit tests', total - failed - skipped, failed]);
} else suites.push(['C++ unit tests', 0, 1]);

for (const [label, file] of [['web unit tests', 'vitest.json'], ['desktop window', 'window.json']]) {
  const report = readJson(file);
  if (!report) suites.push([label, 0, 1]);
  else {
    // A file that failed outside any test (a hook, an import) counts once.
    const failedSuites = (report.testResults ?? []).filter(
      (r) => r.status === 'failed' && !(r.assertionResults ?? []).some((a) => a.status === 'failed'),
    ).length;
    suites.push([label, report.numPassedTests, report.numFailedTests + failedSuites]);
  }
}

const playwright = readJson('playwright.json');
if (!playwright) suites.push(['browser journeys', 0, 1]);
else {
  const s = playwright.stats;
  suites.push(['browser journeys', s.expected + s.flaky, s.unexpected + (playwright.errors?.length ?? 0)]);
}

let passed = 0;
let failed = 0;
for (const [label, p, f] of suites) {
  console.log(`${label}: ${p} passed, ${f} failed`);
  passed += p;
  failed += f;
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 || passed === 0 ? 1 : 0);
