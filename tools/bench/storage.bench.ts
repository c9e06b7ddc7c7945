// Storage benchmark (figures only, nothing is asserted): a `storedChats` group of about 5 MB JSON
// in Chromium. Prints, from one page and one run:
//   - the floor: what making one change durable cannot go below when the whole group is sealed
//     (serialise it, AES-CBC through Web Crypto, Base64, one indexed-database put), measured here;
//   - one set, one get, and a burst of 20 sets of different keys requested together;
//   - how long the page's main thread was blocked while the store worked: the longest task the
//     browser reported ('longtask', which only reports tasks over 50 ms) and the longest gap seen
//     by a timer probe (which sees shorter stalls too).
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

interface Figures {
  backend: string;
  engine: string;
  jsonBytes: number;
  floor: Stats;
  firstGet: number;
  set: Stats;
  get: Stats;
  burst: Stats;
  longTask: number;
  longestStall: number;
}

test('a 5 MB storage group: floor, set, get, a burst of sets, main-thread stalls', async ({ page }) => {
  test.setTimeout(300_000);
  await openStoragePage(page, origin);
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
    for (let i = 0; i < 7; i++) {
      group.stored_chats_personal = [{ id: i }];
      floorTimes.push(await timed(async () => put(await s.encryptEnvelope(JSON.stringify(group), deviceKey, ''))));
    }
    db.close();
    indexedDB.deleteDatabase('storebench_floor');
    delete group.stored_chats_personal;

    await s.secureStorage.set('storedChats', group);

    // Main-thread watchers, for the store's work only (from here on the page does nothing else).
    let longTask = 0;
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTask = Math.max(longTask, entry.duration);
    });
    observer.observe({ type: 'longtask' });
    let longestStall = 0;
    let probing = true;
    let last = performance.now();
    const probe = () => {
      const now = performance.now();
      longestStall = Math.max(longestStall, now - last);
      last = now;
      if (probing) setTimeout(probe, 1);
    };
    setTimeout(probe, 1);

    const firstGet = await timed(() => s.storedChats.get('stored_chats_chat_1_messages'));
    const setTimes: number[] = [];
    const getTimes: number[] = [];
    for (let i = 0; i < 15; i++) {
      setTimes.push(await timed(() => s.storedChats.set('stored_chats_personal', [{ id: i, name: `chat ${i}` }])));
      getTimes.push(await timed(() => s.storedChats.get('stored_chats_chat_250_messages')));
    }
    const burstTimes: number[] = [];
    for (let round = 0; round < 3; round++) {
      burstTimes.push(
        await timed(() =>
          Promise.all(
            Array.from({ length: 20 }, (_, i) => s.storedChats.set(`stored_chats_chat_${i}_info`, { round, i })),
          ),
        ),
      );
    }
    probing = false;
    // Long-task entries are delivered after the task; give them a moment to arrive.
    await new Promise((resolve) => setTimeout(resolve, 200));
    observer.disconnect();

    return {
      backend: await s.storageBackendName(),
      engine: w.storageEngine ? await w.storageEngine() : 'main thread',
      jsonBytes,
      floor: stats(floorTimes),
      firstGet,
      set: stats(setTimes),
      get: stats(getTimes),
      burst: stats(burstTimes),
      longTask,
      longestStall,
    };
  });
  const ms = (n: number) => `${n < 10 ? n.toFixed(2) : n.toFixed(1)} ms`;
  const line = (label: string, x: Stats, floor?: number) =>
    `  ${label.padEnd(26)} median ${ms(x.median).padStart(9)}  min ${ms(x.min).padStart(9)}  max ${ms(x.max).padStart(9)}` +
    (floor ? `   ${(x.median / floor).toFixed(2)}x floor` : '');
  const floor = figures.floor.median;
  console.log(
    `storage benchmark (Chromium, ${figures.backend}, store work on the ${figures.engine}, ` +
      `group of ${(figures.jsonBytes / 1e6).toFixed(2)} MB JSON)`,
  );
  console.log(line('floor (seal + one put)', figures.floor));
  console.log(line('set one key', figures.set, floor));
  console.log(line('get one key', figures.get));
  console.log(`  ${'first get (loads group)'.padEnd(26)} ${ms(figures.firstGet)}`);
  console.log(line('burst of 20 sets', figures.burst, floor));
  console.log(`  longest long task (over 50 ms): ${figures.longTask > 0 ? ms(figures.longTask) : 'none'}`);
  console.log(`  longest main-thread stall (timer probe): ${ms(figures.longestStall)}`);
});
