import { describe, expect, it } from 'vitest';
import { readNnJson, startWorkerHarness } from './workerHarness';

// The shipped vocabulary and model, checked against the shape the worker relies on.
const vocabulary = readNnJson<unknown[]>('vocabulary.json');
type Node = { bias: unknown; weights: Record<string, unknown> };
const model = readNnJson<{
  sizes: number[];
  layers: Array<Record<string, Node>>;
  activation: string;
  inputLookup: boolean;
  outputLookup: boolean;
  trainOpts: Record<string, unknown>;
}>('behavior.json');

const keys = (n: number) => Array.from({ length: n }, (_, i) => String(i));
const sortedKeys = (o: object) => Object.keys(o).sort((a, b) => Number(a) - Number(b));

describe('vocabulary.json', () => {
  const entries = vocabulary as string[];

  it('has 326 distinct lower-case entries of 2 to 29 characters with letters or digits at both ends', () => {
    expect(entries).toHaveLength(326);
    expect(new Set(entries).size).toBe(326);
    const broken = entries.filter(
      (e) =>
        typeof e !== 'string' ||
        e !== e.toLowerCase() ||
        e.length < 2 ||
        e.length > 29 ||
        !/^[\p{L}\p{N}]/u.test(e) ||
        !/[\p{L}\p{N}]$/u.test(e),
    );
    expect(broken).toEqual([]);
  });

  it('mixes phrases, Latin entries of several languages with accents, and Cyrillic entries', () => {
    expect(entries.filter((e) => e.includes(' '))).toHaveLength(146);
    expect(entries.filter((e) => /^[\p{Script=Latin}\p{N} '-]+$/u.test(e))).toHaveLength(264);
    expect(entries.filter((e) => /^[\p{Script=Cyrillic}\p{N} '-]+$/u.test(e))).toHaveLength(62);
    for (const letter of ['é', 'ö', 'ü', 'ß', 'ñ', 'ç']) {
      expect(entries.some((e) => e.includes(letter)), letter).toBe(true);
    }
  });
});

describe('behavior.json', () => {
  it('has the layout the runtime reads', () => {
    expect(model.sizes).toEqual([326, 32, 1]);
    expect(model.layers).toHaveLength(3);
    expect(sortedKeys(model.layers[0])).toEqual(keys(326));
    expect(Object.values(model.layers[0]).every((n) => Object.keys(n).length === 0)).toBe(true);
    for (const [layer, size, inputs] of [
      [1, 32, 326],
      [2, 1, 32],
    ]) {
      expect(sortedKeys(model.layers[layer])).toEqual(keys(size));
      for (const node of Object.values(model.layers[layer])) {
        expect(Number.isFinite(node.bias)).toBe(true);
        expect(sortedKeys(node.weights)).toEqual(keys(inputs));
        expect(Object.values(node.weights).every((w) => Number.isFinite(w))).toBe(true);
      }
    }
    expect(model.activation).toBe('sigmoid');
    expect(model.inputLookup).toBe(false);
    expect(model.outputLookup).toBe(false);
    expect(model.trainOpts).toMatchObject({ iterations: 10000, errorThresh: 0.005, learningRate: 0.3, momentum: 0.1 });
  });

  it('denies every entry written so that it counts, and allows everyday messages', async () => {
    const asciiWord = /[A-Za-z0-9_]/;
    const written = (vocabulary as string[]).map(
      (e) => (asciiWord.test(e[0]) ? '' : '_') + e + (asciiWord.test(e[e.length - 1]) ? '' : '_'),
    );
    const everyday = [
      'Are we still meeting at the cafe tomorrow?',
      'Kannst du mir die Fotos von der Reise schicken?',
      'La cena estará lista en media hora.',
      'Je t’appelle après le travail, bisous',
      'O jantar fica pronto em meia hora, obrigado!',
      'Спасибо, что помог с переездом на выходных.',
      'Dinner at 8? The kids are asleep already :)',
    ];
    const worker = startWorkerHarness();
    for (const text of [...written, ...everyday]) worker.send(text);
    const answers = await worker.answered(written.length + everyday.length);
    const allowedEntries = written.filter((_, i) => answers[i] !== 'deny');
    expect(allowedEntries).toEqual([]);
    expect(answers.slice(written.length)).toEqual(everyday.map(() => 'allow'));
  });
});
