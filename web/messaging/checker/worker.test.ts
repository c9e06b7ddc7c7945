import { describe, expect, it } from 'vitest';
import { readNnJson, serveNnDocuments, startWorkerHarness, type FakeResponse, type FetchHandler } from './workerHarness';

const vocabulary = readNnJson<string[]>('vocabulary.json');

type Vectorize = (text: string, vocabulary: string[]) => number[];
type Network = { run(input: ArrayLike<number>): Float64Array };
type Runtime = { NeuralNetwork: new () => { fromJSON(model: unknown): Network } };

function scripts() {
  const harness = startWorkerHarness();
  return {
    vectorize: harness.context.vectorizeToArray as Vectorize,
    brain: harness.context.brain as Runtime,
  };
}

function activeEntries(text: string, words: string[] = vocabulary): string[] {
  return scripts()
    .vectorize(text, words)
    .flatMap((v, i) => (v ? [words[i]] : []));
}

describe('checkMessage worker', () => {
  // The entries used below must be in the shipped vocabulary for the cases to mean anything.
  it.each(['pussy', 'hand job', 'хуй', 'çingeneleri', 'hija de puta', 'puta'])('vocabulary holds "%s"', (entry) => {
    expect(vocabulary).toContain(entry);
  });

  const cases: Array<{ name: string; text: string; active: string[]; answer: 'allow' | 'deny' }> = [
    { name: 'empty text', text: '', active: [], answer: 'allow' },
    { name: 'everyday English', text: 'See you at the cafe tomorrow, thanks!', active: [], answer: 'allow' },
    { name: 'everyday Russian', text: 'Привет, как дела? Я позвоню вечером.', active: [], answer: 'allow' },
    { name: 'an entry', text: 'you are a pussy', active: ['pussy'], answer: 'deny' },
    { name: 'an entry in upper case', text: 'YOU ARE A PUSSY!', active: ['pussy'], answer: 'deny' },
    { name: 'an entry inside a longer word', text: 'my pussycat is asleep', active: [], answer: 'allow' },
    { name: 'an entry glued to a letter before it', text: 'xpussy', active: [], answer: 'allow' },
    { name: 'an entry glued to an underscore (a word character)', text: 'pussy_cat', active: [], answer: 'allow' },
    { name: 'a phrase as written', text: 'give me a hand job', active: ['hand job'], answer: 'deny' },
    { name: 'a phrase with a hyphen', text: 'give me a hand-job', active: [], answer: 'allow' },
    { name: 'a phrase with two spaces', text: 'give me a hand  job', active: [], answer: 'allow' },
    { name: 'a phrase across lines', text: 'a hand\njob', active: [], answer: 'allow' },
    { name: 'a phrase holding another entry', text: 'HIJA DE PUTA', active: ['puta', 'hija de puta'], answer: 'deny' },
    { name: 'a Cyrillic entry between spaces', text: 'ну ты хуй', active: [], answer: 'allow' },
    { name: 'a Cyrillic entry between ASCII word characters', text: 'ник x_хуй_1', active: ['хуй'], answer: 'deny' },
    { name: 'a Cyrillic entry with an ASCII letter on one side only', text: 'aхуй', active: [], answer: 'allow' },
    { name: 'an entry starting with an accented letter, alone', text: 'çingeneleri', active: [], answer: 'allow' },
    { name: 'the same entry after an underscore', text: '_ÇINGENELERI', active: ['çingeneleri'], answer: 'deny' },
  ];

  it.each(cases)('$name: $answer', async ({ text, active, answer }) => {
    expect(activeEntries(text)).toEqual(active);
    const worker = startWorkerHarness();
    worker.send(text);
    expect(await worker.answered(1)).toEqual([answer]);
  });

  it('judges the empty text by the biases alone', () => {
    const { vectorize, brain } = scripts();
    const model = readNnJson<{ layers: Array<Record<string, { bias: number; weights: Record<string, number> }>> }>(
      'behavior.json',
    );
    const input = vectorize('', vocabulary);
    expect(input.every((v) => v === 0)).toBe(true);
    const sigmoid = (x: number) => 1 / (1 + Math.exp(-x));
    const hidden = Object.keys(model.layers[1]).map((j) => sigmoid(model.layers[1][j].bias));
    const out = model.layers[2]['0'];
    const expected = sigmoid(out.bias + hidden.reduce((sum, h, j) => sum + h * out.weights[j], 0));
    const network = new brain.NeuralNetwork().fromJSON(readNnJson('behavior.json'));
    expect(network.run(input)[0]).toBeCloseTo(expected, 12);
    expect(expected).toBeLessThan(0.5);
  });

  it('fetches the two documents once, in parallel, and answers texts sent during the load in order', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const worker = startWorkerHarness(async (url) => {
      await gate;
      return serveNnDocuments(url);
    });
    worker.send('hello there');
    worker.send('you are a pussy');
    worker.send('');
    await Promise.resolve();
    expect(worker.fetched.slice().sort()).toEqual(['/nn/behavior.json', '/nn/vocabulary.json']);
    release();
    expect(await worker.answered(3)).toEqual(['allow', 'deny', 'allow']);
    worker.send('a second HAND JOB');
    expect(await worker.answered(4)).toEqual(['allow', 'deny', 'allow', 'deny']);
    expect(worker.fetched).toHaveLength(2);
  });

  it('answers a failed load with an error and loads again for the next text', async () => {
    let failures = 1;
    const handler: FetchHandler = async (url): Promise<FakeResponse> => {
      if (url.endsWith('behavior.json') && failures-- > 0) return { ok: false, status: 404, json: async () => null };
      return serveNnDocuments(url);
    };
    const worker = startWorkerHarness(handler);
    worker.send('first');
    worker.send('hand job');
    const answers = await worker.answered(2);
    expect(answers[0]).toEqual({ error: expect.stringContaining('/nn/behavior.json answered 404') });
    expect(answers[1]).toBe('deny');
    expect(worker.fetched).toHaveLength(4);
  });

  it('answers a message that is not a text with an error, keeping the order', async () => {
    const worker = startWorkerHarness();
    worker.send(42);
    worker.send('hand job');
    const answers = await worker.answered(2);
    expect(answers[0]).toEqual({ error: expect.stringContaining('expected a text, got number') });
    expect(answers[1]).toBe('deny');
  });

  it.each([
    { outputBias: 0, answer: 'allow' }, // exactly 0.5 is still allowed
    { outputBias: 1e-9, answer: 'deny' },
    { outputBias: -1e-9, answer: 'allow' },
  ])('answers $answer for an output bias of $outputBias with a silent hidden layer', async ({ outputBias, answer }) => {
    const model = {
      sizes: [1, 1, 1],
      layers: [{ 0: {} }, { 0: { bias: 3, weights: { 0: 2 } } }, { 0: { bias: outputBias, weights: { 0: 0 } } }],
      activation: 'sigmoid',
      inputLookup: false,
      outputLookup: false,
    };
    const documents: Record<string, unknown> = { '/nn/behavior.json': model, '/nn/vocabulary.json': ['word'] };
    const worker = startWorkerHarness(async (url) => ({ ok: true, status: 200, json: async () => documents[url] }));
    worker.send('a word');
    expect(await worker.answered(1)).toEqual([answer]);
  });

  it('refuses a vocabulary that does not fit the model', async () => {
    const worker = startWorkerHarness(async (url) =>
      url.endsWith('vocabulary.json') ? { ok: true, status: 200, json: async () => ['only', 'two'] } : serveNnDocuments(url),
    );
    worker.send('hello');
    expect((await worker.answered(1))[0]).toEqual({ error: expect.stringContaining('does not match') });
  });
});

describe('vectorizeToArray', () => {
  const words = ['a.b', 'x|y', 'c++', 'ABC', '[z]', 'q?', 'σ', 'в'];
  it.each([
    { text: 'a.b', active: ['a.b'] },
    { text: 'axb', active: [] }, // the dot is literal
    { text: 'x', active: [] }, // the bar is literal, not an alternative
    { text: 'x|y', active: ['x|y'] },
    { text: 'c++ code', active: [] }, // "+" is not a word character, so no boundary before the space
    { text: 'c++x', active: ['c++'] },
    { text: 'abc def', active: ['ABC'] }, // entries match case-insensitively
    { text: 'z', active: [] },
    { text: 'q', active: [] },
    { text: 'xςx', active: ['σ'] }, // case-insensitive matching takes final sigma for sigma
    { text: 'xᲀx', active: ['в'] }, // and the old rounded ve for ve
  ])('"$text" activates $active', ({ text, active }) => {
    expect(activeEntries(text, words)).toEqual(active);
  });

  it('finds exactly what the plain whole-word patterns find, on random texts', () => {
    const { vectorize } = scripts();
    const pool = [...'abcdefghijklmnopqrstuvwxyz_019 -.,!\n', 'é', 'ß', 'ñ', 'ç', 'ı', 'İ', 'σ', 'ς', 'ᲀ', 'µ', 'ſ', 'K'];
    const pieces = [...vocabulary.slice(0, 40), ...vocabulary.slice(-40), 'хуй', 'çingeneleri', 'scheiße'];
    let seed = 12345;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (let round = 0; round < 300; round++) {
      let text = '';
      while (text.length < 60) {
        text += next(3) ? pool[next(pool.length)] : pieces[next(pieces.length)];
        if (next(4) === 0) text = text.toUpperCase();
      }
      const reference = vocabulary.map((e) =>
        new RegExp('\\b' + e.replace(/[\\^$.*+?()[\]{}|\/-]/g, '\\$&') + '\\b', 'i').test(text.toLowerCase()) ? 1 : 0,
      );
      expect(vectorize(text, vocabulary), text).toEqual(reference);
    }
  });

  it('rejects input that is not a text or a vocabulary that is not a list of texts', () => {
    const { vectorize } = scripts();
    expect(() => vectorize(undefined as unknown as string, vocabulary)).toThrow(/must be a string/);
    expect(() => vectorize('x', 'abc' as unknown as string[])).toThrow(/array of strings/);
    expect(() => vectorize('x', ['ok', ''])).toThrow(/entry 1/);
  });
});

describe('brain runtime', () => {
  type Node = { bias?: unknown; weights?: Record<number, number> };
  type Model = { sizes: number[]; layers: Array<Record<number, Node>>; activation: string; [key: string]: unknown };
  const tiny = (): Model => ({
    sizes: [2, 2, 1],
    layers: [
      { 0: {}, 1: {} },
      { 0: { bias: 0.5, weights: { 0: 1, 1: -1 } }, 1: { bias: -0.25, weights: { 0: 2, 1: 0.5 } } },
      { 0: { bias: 0.1, weights: { 0: -1.5, 1: 3 } } },
    ],
    activation: 'sigmoid',
    inputLookup: false,
    outputLookup: false,
    trainOpts: {},
  });

  it('computes the forward pass from the document', () => {
    const { brain } = scripts();
    const s = (x: number) => 1 / (1 + Math.exp(-x));
    const net = new brain.NeuralNetwork().fromJSON(tiny());
    const [x0, x1] = [1, 1];
    const h0 = s(0.5 + x0 - x1);
    const h1 = s(-0.25 + 2 * x0 + 0.5 * x1);
    expect(net.run([x0, x1])[0]).toBeCloseTo(s(0.1 - 1.5 * h0 + 3 * h1), 14);
    expect(() => net.run([1])).toThrow(/expected 2 inputs/);
  });

  it.each([
    { name: 'a missing weight', change: (m: Model) => Reflect.deleteProperty(m.layers[1][1].weights!, 1), error: /node 1 has no numeric weight from node 1/ },
    { name: 'another activation', change: (m: Model) => (m.activation = 'relu'), error: /unsupported activation/ },
    { name: 'a missing node', change: (m: Model) => Reflect.deleteProperty(m.layers[2], 0), error: /layer 2 has no node 0/ },
    { name: 'sizes that do not fit the layers', change: (m: Model) => (m.sizes = [2, 1]), error: /"layers" must have 2/ },
    { name: 'a text bias', change: (m: Model) => (m.layers[1][0].bias = '0.5'), error: /numeric bias/ },
  ])('rejects a model with $name', ({ change, error }) => {
    const { brain } = scripts();
    const model = tiny();
    change(model);
    expect(() => new brain.NeuralNetwork().fromJSON(model)).toThrow(error);
  });
});
