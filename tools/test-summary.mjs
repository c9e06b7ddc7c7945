// Adds up the results of every suite and prints "N passed, N failed". A suite that left no
// result file counts as one failure, so a crashed runner cannot pass unnoticed.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
const suites = [];
// Names of the failed tests with the first line of their error, printed just above the totals
// so that the tail of a long log says what broke.
const failures = [];
const flaky = [];
const firstLine = (text) => String(text ?? '').replace(/\u001b\[[0-9;]*m/g, '').trim().split('\n')[0];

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
  for (const m of ctestXml.matchAll(/<testcase[^>]*name="([^"]*)"[^>]*status="fail"/g)) failures.push(`C++: ${m[1]}`);
} else suites.push(['C++ unit tests', 0, 1]);

// The type check counts as one test: it passes or it does not.
const typecheck = existsSync(join(dir, 'typecheck.status')) ? readFileSync(join(dir, 'typecheck.status'), 'utf8').trim() : undefined;
if (typecheck === '0') suites.push(['type check', 1, 0]);
else {
  suites.push(['type check', 0, 1]);
  failures.push(`type check: ${typecheck === undefined ? 'did not run' : `see ${join(dir, 'typecheck.log')}`}`);
}

for (const [label, file] of [['web unit tests', 'vitest.json'], ['desktop window', 'window.json']]) {
  const report = readJson(file);
  if (!report) suites.push([label, 0, 1]);
  else {
    // A file that failed outside any test (a hook, an import) counts once.
    const failedSuites = (report.testResults ?? []).filter(
      (r) => r.status === 'failed' && !(r.assertionResults ?? []).some((a) => a.status === 'failed'),
    ).length;
    suites.push([label, report.numPassedTests, report.numFailedTests + failedSuites]);
    for (const file of report.testResults ?? []) {
      const failedTests = (file.assertionResults ?? []).filter((a) => a.status === 'failed');
      for (const a of failedTests) failures.push(`${label}: ${a.fullName} — ${firstLine(a.failureMessages?.[0])}`);
      // A test that passed after a failed try keeps the failed try's message.
      for (const a of file.assertionResults ?? []) {
        if (a.status === 'passed' && (a.failureMessages ?? []).length > 0) flaky.push(`${label}: ${a.fullName} — first try: ${firstLine(a.failureMessages[0])}`);
      }
      if (file.status === 'failed' && failedTests.length === 0) failures.push(`${label}: ${file.name} — ${firstLine(file.message)}`);
    }
  }
}

const playwright = readJson('playwright.json');
if (!playwright) suites.push(['browser journeys', 0, 1]);
else {
  const s = playwright.stats;
  suites.push(['browser journeys', s.expected + s.flaky, s.unexpected + (playwright.errors?.length ?? 0)]);
  const walk = (suite) => {
    for (const testCase of suite.specs ?? []) {
      for (const t of testCase.tests ?? []) {
        const last = t.results?.at(-1);
        if (t.status === 'flaky') flaky.push(`browser journeys: ${testCase.file}:${testCase.line} ${testCase.title} — first try: ${firstLine(t.results?.[0]?.error?.message)}`);
        if (t.status === 'unexpected') failures.push(`browser journeys: ${testCase.file}:${testCase.line} ${testCase.title} — ${firstLine(last?.error?.message)}`);
      }
    }
    for (const child of suite.suites ?? []) walk(child);
  };
  for (const suite of playwright.suites ?? []) walk(suite);
  for (const error of playwright.errors ?? []) failures.push(`browser journeys: ${firstLine(error.message)}`);
}

if (flaky.length > 0) {
  console.log('Passed only on the second try (flaky):');
  for (const line of flaky) console.log(`  ${line}`);
}
if (failures.length > 0) {
  console.log('Failed:');
  for (const line of failures) console.log(`  ${line}`);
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
