import { describe, expect, it } from 'vitest';
import { createMessageChecker } from './index';
import { HarnessWorker, serveNnDocuments } from './workerHarness';

function checkerWithWorkers() {
  const workers: HarnessWorker[] = [];
  const checker = createMessageChecker(() => {
    const worker = new HarnessWorker();
    workers.push(worker);
    return worker;
  });
  return { checker, workers };
}

describe('createMessageChecker', () => {
  it('answers each text in order from one worker that loads its documents once', async () => {
    const { checker, workers } = checkerWithWorkers();
    const texts = ['Good morning!', 'you are a PUSSY', 'pussycat', 'give me a hand job', ''];
    const verdicts = await Promise.all(texts.map((t) => checker.check(t)));
    expect(verdicts).toEqual(['allow', 'deny', 'allow', 'deny', 'allow']);
    expect(await checker.check('another text')).toBe('allow');
    expect(workers).toHaveLength(1);
    expect(workers[0].harness.fetched).toHaveLength(2);
  });

  it('rejects only the text whose judgement failed', async () => {
    let failures = 1;
    const checker = createMessageChecker(
      () =>
        new HarnessWorker(async (url) =>
          url.endsWith('vocabulary.json') && failures-- > 0
            ? { ok: false, status: 503, json: async () => null }
            : serveNnDocuments(url),
        ),
    );
    const first = checker.check('hello');
    const second = first.catch(() => undefined).then(() => checker.check('hand job'));
    await expect(first).rejects.toThrow(/Message checker failed: .*vocabulary.json answered 503/);
    await expect(second).resolves.toBe('deny');
  });

  it('rejects waiting texts when the worker dies and starts a new worker for the next text', async () => {
    const { checker, workers } = checkerWithWorkers();
    const waiting = checker.check('hello');
    workers[0].terminated = true; // the dead worker never answers
    workers[0].crash('out of memory');
    await expect(waiting).rejects.toThrow(/Message checker failed: out of memory/);
    await expect(checker.check('hand job')).resolves.toBe('deny');
    expect(workers).toHaveLength(2);
  });

  it('rejects what is not a text and pending texts on stop', async () => {
    const { checker, workers } = checkerWithWorkers();
    await expect(checker.check(7 as unknown as string)).rejects.toThrow(/expects a text/);
    const waiting = checker.check('hello');
    checker.stop();
    await expect(waiting).rejects.toThrow(/stopped/);
    expect(workers[0].terminated).toBe(true);
    await expect(checker.check('hello')).resolves.toBe('allow');
  });
});
