// Storage benchmark (figures only, nothing is asserted): a `storedChats` group of about 5 MB JSON
// in Chromium. Prints, from one page and one run:
//   - the floor: what making one change durable cannot go below when the whole group is sealed
//     (serialise it, AES-CBC through Web Crypto, Base64, one indexed-database put), measured here;
//   - one set, one get, and a burst of 20 sets of different keys requested together;
//   - how long the page's main thread was blocked while the store worked: the longest task the
//     page reported ('longtask', which only reports tasks over 50 ms), and the longest task of the
//     page's main thread in Chromium's trace (any length), as time passed and as time the thread
//     ran (on a busy machine a short task may wait for a processor in between: compare with the
//     idle line).
// Run with `npm run bench:storage`.
import { test } from '@playwright/test';
import type { ViteDevServer } from 'vite';
import { openStoragePage, startDevServer } from './storagePage';

let server: ViteDevServer;
let origin: string;

test.beforeAll(async () => {
  ({ server, origin } = await startDevServer());
});

test.afterAll(async () => {
  await server?.close();
});

interface Stats {
  median: number;
  min: number;
  max: number;
}

interface Span {
  start: number;
  end: number;
}

interface TracedTask {
  /** Time passed, in ms. */
  wall: number;
  /** Time the thread ran, in ms. */
  ran: number;
}

/** The longest task of the page's main thread during each phase the page marked. */
function longestTraceTasks(trace: Buffer): Map<string, TracedTask> {
  type TraceEvent = { name: string; cat: string; ph: string; ts: number; dur?: number; tdur?: number; pid: number; tid: number };
  const events = (JSON.parse(trace.toString('utf8')) as { traceEvents: TraceEvent[] }).traceEvents;
  const marks = events.filter((e) => e.cat.includes('blink.user_timing') && e.name.startsWith('store-bench:'));
  const main = marks[0];
  const phases = new Map<string, Span[]>();
  for (const mark of marks) {
    const [, name, edge] = mark.name.split(':') as [string, string, 'start' | 'end'];
    const spans = phases.get(name) ?? [];
    if (edge === 'start') spans.push({ start: mark.ts, end: Infinity });
    else if (spans.length > 0) spans[spans.length - 1]!.end = mark.ts;
    phases.set(name, spans);
  }
  const tasks = events.filter(
    (e) => e.ph === 'X' && e.cat.includes('toplevel') && e.pid === main?.pid && e.tid === main?.tid && e.dur !== undefined,
  );
  const out = new Map<string, TracedTask>();
  for (const [name, spans] of phases) {
    const within = tasks.filter((t) => spans.some((p) => t.ts < p.end && t.ts + t.dur! > p.start));
    out.set(name, {
      wall: Math.max(0, ...within.map((t) => t.dur!)) / 1000,
      ran: Math.max(0, ...within.map((t) => t.tdur ?? 0)) / 1000,
    });
  }
  return out;
}

interface Figures {
  backend: string;
  engine: string;
  jsonBytes: number;
  floor: Stats;
  firstGet: number;
  set: Stats;
  get: Stats;
  burst: Stats;
  stalls: { phase: string; longTask: number; traced?: TracedTask }[];
}

test('a 5 MB storage group: floor, set, get, a burst of sets, main-thread stalls', async ({ page }) => {
  test.setTimeout(300_000);
  await openStoragePage(page, origin);
  // Chromium's trace sees every task of the page's main thread, however short.
  const browser = page.context().browser();
  await browser?.startTracing(page, { categories: ['toplevel', 'blink.user_timing', '__metadata'] });
  const figures = await page.evaluate(async (): Promise<Figures> => {
    type Group = { get(k: string): Promise<unknown>; set(k: string, v: unknown): Promise<void> };
    const w = window as unknown as { storage: unknown; storageEngine?: () => Promise<string> };
    const s = w.storage as {
      initStorage(): Promise<void>;
      secureStorage: { set(k: string, v: unknown): Promise<void>; clear(): Promise<void> };
      storedChats: Group;
      storageBackendName(): Promise<string>;
      encryptEnvelope(text: string, key: string, mode: ''): Promise<string>;
      getKey(): Promise<string>;
    };
    const stats = (xs: number[]): Stats => {
      const sorted = [...xs].sort((a, b) => a - b);
      return { median: sorted[Math.floor(sorted.length / 2)]!, min: sorted[0]!, max: sorted[sorted.length - 1]! };
    };
    const timed = async (op: () => Promise<unknown>): Promise<number> => {
      const t0 = performance.now();
      await op();
      return performance.now() - t0;
    };

    await s.initStorage();
    await s.secureStorage.clear();
    // ~5 MB of JSON: 500 chat caches of about 10 kB each.
    const filler = 'x'.repeat(10_000);
    const group: Record<string, unknown> = {};
    for (let i = 0; i < 500; i++) group[`stored_chats_chat_${i}_messages`] = [{ id: i, text: filler }];
    const jsonBytes = new TextEncoder().encode(JSON.stringify(group)).length;

    // The floor, in a database of its own so that it cannot disturb the store.
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open('storebench_floor', 1);
      req.onupgradeneeded = () => req.result.createObjectStore('entries');
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    const put = (value: string) =>
      new Promise<void>((resolve, reject) => {
        const tx = db.transaction('entries', 'readwrite');
        tx.objectStore('entries').put(value, 'storedChats');
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
        tx.onabort = () => reject(tx.error);
      });
    const deviceKey = await s.getKey();
    const floorTimes: number[] = [];
    // Each run starts and ends in a task of its own, apart from the tasks of the measured phases.
    const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
    const floorRun = async () => {
      await nextTask();
      group.stored_chats_personal = [{ id: floorTimes.length }];
      floorTimes.push(await timed(async () => put(await s.encryptEnvelope(JSON.stringify(group), deviceKey, ''))));
      delete group.stored_chats_personal;
      await nextTask();
    };
    await floorRun(); // warms up what the first run would pay alone

    await s.secureStorage.set('storedChats', group);

    // Main-thread watchers, for the store's work only: the floor runs on this thread on purpose and
    // falls outside every phase. Long tasks are put down to the phase they fell in.
    const longTasks: Span[] = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push({ start: entry.startTime, end: entry.startTime + entry.duration });
    });
    observer.observe({ type: 'longtask' });
    const phases = new Map<string, Span[]>();
    const phase = async <T>(name: string, run: () => Promise<T>): Promise<T> => {
      const start = performance.now();
      performance.mark(`store-bench:${name}:start`);
      try {
        return await run();
      } finally {
        performance.mark(`store-bench:${name}:end`);
        phases.set(name, [...(phases.get(name) ?? []), { start, end: performance.now() }]);
      }
    };

    // The watchers with nothing to do: what a busy machine alone makes of them.
    await phase('idle (no store work)', () => new Promise((resolve) => setTimeout(resolve, 3000)));
    const firstGet = await phase('first get', () => timed(() => s.storedChats.get('stored_chats_chat_1_messages')));
    // Each measured operation follows a run of the floor, so that both meet the same machine load.
    floorTimes.length = 0;
    const setTimes: number[] = [];
    const getTimes: number[] = [];
    for (let i = 0; i < 15; i++) {
      await floorRun();
      setTimes.push(
        await phase('sets and gets', () =>
          timed(() => s.storedChats.set('stored_chats_personal', [{ id: i, name: `chat ${i}` }])),
        ),
      );
      getTimes.push(await phase('sets and gets', () => timed(() => s.storedChats.get('stored_chats_chat_250_messages'))));
    }
    const burstTimes: number[] = [];
    for (let round = 0; round < 5; round++) {
      await floorRun();
      burstTimes.push(
        await phase('bursts', () =>
          timed(() =>
            Promise.all(
              Array.from({ length: 20 }, (_, i) => s.storedChats.set(`stored_chats_chat_${i}_info`, { round, i })),
            ),
          ),
        ),
      );
    }
    db.close();
    indexedDB.deleteDatabase('storebench_floor');
    // Long-task entries are delivered after the task; give them a moment to arrive.
    await new Promise((resolve) => setTimeout(resolve, 200));
    observer.disconnect();

    const longest = (seen: Span[], during: Span[]) =>
      Math.max(
        0,
        ...seen.filter((x) => during.some((p) => x.end > p.start && x.start < p.end)).map((x) => x.end - x.start),
      );
    return {
      backend: await s.storageBackendName(),
      engine: w.storageEngine ? await w.storageEngine() : 'page',
      jsonBytes,
      floor: stats(floorTimes),
      firstGet,
      set: stats(setTimes),
      get: stats(getTimes),
      burst: stats(burstTimes),
      stalls: [...phases].map(([name, spans]) => ({
        phase: name,
        longTask: longest(longTasks, spans),
      })),
    };
  });
  if (browser) {
    const traced = longestTraceTasks(await browser.stopTracing());
    for (const stall of figures.stalls) stall.traced = traced.get(stall.phase);
  }
  const ms = (n: number) => `${n < 10 ? n.toFixed(2) : n.toFixed(1)} ms`;
  const line = (label: string, x: Stats, floor?: number) =>
    `  ${label.padEnd(26)} median ${ms(x.median).padStart(9)}  min ${ms(x.min).padStart(9)}  max ${ms(x.max).padStart(9)}` +
    (floor ? `   ${(x.median / floor).toFixed(2)}x floor` : '');
  const floor = figures.floor.median;
  console.log(
    `storage benchmark (Chromium, ${figures.backend}, store work in the ${figures.engine}, ` +
      `group of ${(figures.jsonBytes / 1e6).toFixed(2)} MB JSON)`,
  );
  console.log(line('floor (seal + one put)', figures.floor));
  console.log(line('set one key', figures.set, floor));
  console.log(line('get one key', figures.get));
  console.log(`  ${'first get (loads group)'.padEnd(26)} ${ms(figures.firstGet)}`);
  console.log(line('burst of 20 sets', figures.burst, floor));
  console.log('  main thread, longest task:  long task (>50 ms) | in the trace: time passed | time it ran');
  const cell = (n: number | undefined) => (n === undefined ? 'n/a' : n > 0 ? ms(n) : 'none').padStart(10);
  for (const { phase, longTask, traced } of figures.stalls) {
    console.log(`    ${phase.padEnd(24)} ${cell(longTask)}       |          ${cell(traced?.wall)} | ${cell(traced?.ran)}`);
  }
});
