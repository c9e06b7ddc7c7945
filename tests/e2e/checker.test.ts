import { test, expect } from '@playwright/test';

// The message checker's worker in a real browser, loaded from the served /nn/ documents.
test('the checker worker allows clean texts, denies vocabulary entries and answers in order', async ({ page, context }) => {
  const documentLoads: string[] = [];
  context.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (path.endsWith('.json')) documentLoads.push(path);
  });
  await page.goto('/v.txt');
  const texts = [
    'Are we still meeting at the cafe tomorrow?',
    'you are such a PUSSY',
    'my pussycat is asleep',
    'give me a hand job',
    'give me a hand-job',
    'ник x_хуй_1',
    'Спасибо, до завтра!',
    '',
  ];
  const expected = ['allow', 'deny', 'allow', 'deny', 'allow', 'deny', 'allow', 'allow'];
  const run = await page.evaluate(async (batch) => {
    const worker = new Worker('/nn/checkMessage.worker.js');
    const answers: unknown[] = [];
    const done = new Promise<void>((resolve, reject) => {
      worker.onmessage = (event) => {
        answers.push(event.data);
        if (answers.length === batch.length * 3) resolve();
      };
      worker.onerror = (event) => reject(new Error(event.message));
    });
    // Three rounds posted at once: the first ones arrive while the model is still loading.
    for (let round = 0; round < 3; round++) for (const text of batch) worker.postMessage(text);
    await done;
    worker.terminate();
    return answers;
  }, texts);
  expect(run).toEqual([...expected, ...expected, ...expected]);
  // The worker fetched the model and the vocabulary once for all 24 texts.
  expect(documentLoads.sort()).toEqual(['/nn/behavior.json', '/nn/vocabulary.json']);
});

test('the checker documents are served under /nn/ as they are', async ({ request }) => {
  for (const name of ['checkMessage.worker.js', 'vectorizeToArray.js', 'brain.js']) {
    const response = await request.get(`/nn/${name}`);
    expect(response.ok(), name).toBe(true);
    expect(response.headers()['content-type']).toMatch(/javascript/);
  }
  const vocabulary = await (await request.get('/nn/vocabulary.json')).json();
  const model = await (await request.get('/nn/behavior.json')).json();
  expect(vocabulary).toHaveLength(326);
  expect(model.sizes).toEqual([326, 32, 1]);
});
