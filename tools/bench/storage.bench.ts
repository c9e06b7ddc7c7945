// Storage benchmark (figures only): the time to set one key in a storage group that holds about
// 5 MB, and to read one key from it, in Chromium. Run with `npm run bench:storage`.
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

test('set and get one key in a 5 MB storage group', async ({ page }) => {
  test.setTimeout(180_000);
  await openStoragePage(page, origin);
  const figures = await page.evaluate(async () => {
    type Group = { get(k: string): Promise<unknown>; set(k: string, v: unknown): Promise<void> };
    const s = (window as unknown as { storage: Record<string, unknown> }).storage as {
      initStorage(): Promise<void>;
      secureStorage: { set(k: string, v: unknown): Promise<void>; clear(): Promise<void> };
      storedChats: Group;
      storageBackendName(): Promise<string>;
    };
    await s.initStorage();
    await s.secureStorage.clear();
    // ~5 MB of JSON: 500 chat caches of about 10 kB each.
    const filler = 'x'.repeat(10_000);
    const group: Record<string, unknown> = {};
    for (let i = 0; i < 500; i++) group[`stored_chats_chat_${i}_messages`] = [{ id: i, text: filler }];
    const jsonBytes = new TextEncoder().encode(JSON.stringify(group)).length;
    await s.secureStorage.set('storedChats', group);

    const runs = 15;
    const setTimes: number[] = [];
    const getTimes: number[] = [];
    for (let i = 0; i < runs; i++) {
      let t0 = performance.now();
      await s.storedChats.set('stored_chats_personal', [{ id: i, name: `chat ${i}` }]);
      setTimes.push(performance.now() - t0);
      t0 = performance.now();
      await s.storedChats.get('stored_chats_chat_250_messages');
      getTimes.push(performance.now() - t0);
    }
    const stats = (xs: number[]) => {
      const sorted = [...xs].sort((a, b) => a - b);
      return {
        median: sorted[Math.floor(sorted.length / 2)]!,
        min: sorted[0]!,
        max: sorted[sorted.length - 1]!,
      };
    };
    return { backend: await s.storageBackendName(), jsonBytes, runs, set: stats(setTimes), get: stats(getTimes) };
  });
  const f = (n: number) => `${n.toFixed(1)} ms`;
  console.log(`storage benchmark (Chromium, ${figures.backend}, group of ${(figures.jsonBytes / 1e6).toFixed(2)} MB JSON, ${figures.runs} runs)`);
  console.log(`  set one key: median ${f(figures.set.median)}  min ${f(figures.set.min)}  max ${f(figures.set.max)}`);
  console.log(`  get one key: median ${f(figures.get.median)}  min ${f(figures.get.min)}  max ${f(figures.get.max)}`);
});
