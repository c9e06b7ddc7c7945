// Chat list benchmark (figures only, nothing is asserted): a user with 500 chats cached opens the
// chat list from another screen of the running application. Prints, over several rounds, the time
// from the navigation to the first painted rows, and how many row elements the document holds
// (the list is virtualised: bounded by the window, not by the number of chats).
// Needs the web build (build/web) and the local service executable; run with `make bench`.
import { test, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));
const CHATS = 500;
const ROUNDS = 7;
let service: ChildProcess;
let dataDir: string;
let origin: string;

function startService(): Promise<string> {
  dataDir = mkdtempSync(join(tmpdir(), 'chat-list-bench-'));
  service = spawn(resolve(root, 'build/quorbit-service'), ['--port', '0', '--data-dir', dataDir, '--web-root', resolve(root, 'build/web')], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((ready, fail) => {
    let output = '';
    service.stdout?.on('data', (chunk: Buffer) => {
      output += chunk.toString();
      const match = /listening on (http:\/\/\S+)/.exec(output);
      if (match) ready(match[1]!);
    });
    service.on('exit', (code) => fail(new Error(`the service exited with ${code}: ${output}`)));
  });
}

test.beforeAll(async () => {
  origin = await startService();
});

test.afterAll(async () => {
  service?.kill('SIGTERM');
  rmSync(dataDir, { recursive: true, force: true });
});

function chats(count: number): unknown[] {
  const now = Math.floor(Date.now() / 1000);
  return Array.from({ length: count }, (_, i) => ({
    chat_id: String(1000 + i),
    chat_name: `Chat ${i}`,
    chat_description: `About chat ${i}`,
    chat_avatar: '',
    creator: 'bench',
    is_public: false,
    is_event: false,
    unread_messages: i % 7,
    additional_data: {
      is_subscribed: true,
      most_recent_message: { content: { text: `Message <b>${i}</b>` }, status: 'read', creation_datetime: now - i * 600 },
    },
  }));
}

/** Answers the API from here: the chats, and an empty answer for everything else. */
async function fakeApi(page: Page): Promise<void> {
  const personal = JSON.stringify(chats(CHATS));
  // The page talks to the deployment's API address; answer it wherever it points.
  await page.route(/\/api-general\//, (route) => {
    const path = new URL(route.request().url()).pathname;
    const body = path.endsWith('/chats/v1/private/') ? personal : path.includes('/chats/v1/') ? '[]' : '{}';
    return route.fulfill({ status: 200, contentType: 'application/json', body });
  });
  await page.routeWebSocket(/\/ws\//, () => undefined);
}

test('chat list with 500 cached chats', async ({ page }) => {
  await fakeApi(page);
  await page.setViewportSize({ width: 415, height: 900 });
  await page.goto(`${origin}/`);
  await page.waitForURL(/\/login$/);
  await page.waitForFunction(() => typeof (window as unknown as { __quorbitTest?: unknown }).__quorbitTest !== 'undefined');
  // The first start reloads once after writing its defaults; sign in after that.
  await page.waitForTimeout(3000);
  await page.waitForFunction(() => typeof (window as unknown as { __quorbitTest?: unknown }).__quorbitTest !== 'undefined');
  await page.evaluate(async () => {
    const account = (window as unknown as { __quorbitTest: { storedAccount: { set(k: string, v: unknown): Promise<void> } } }).__quorbitTest.storedAccount;
    await account.set('stored_account_access_token', 'bench');
    await account.set('stored_account_refresh_token', 'bench');
    await account.set('stored_account_username', 'bench');
  });
  // The first visit fetches and caches the list.
  await page.goto(`${origin}/chats`);
  await page.locator('.chat-row').first().waitFor();

  const timings: number[] = [];
  let rows = 0;
  for (let round = 0; round < ROUNDS; round++) {
    await page.goto(`${origin}/about`);
    await page.locator('ion-app').waitFor();
    await page.waitForTimeout(500);
    // In-app navigation, as a click on the menu does; the clock stops at the first frame painted
    // after a chat row is in the document.
    const ms = await page.evaluate(
      () =>
        new Promise<number>((done) => {
          const start = performance.now();
          const seen = () => {
            if (!document.querySelector('.chats-screen .chat-row')) return false;
            requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
            return true;
          };
          const observer = new MutationObserver(() => seen() && observer.disconnect());
          observer.observe(document.body, { childList: true, subtree: true });
          history.pushState({}, '', '/chats');
          dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
        }),
    );
    timings.push(ms);
    rows = await page.locator('.chats-screen .chat-row').count();
  }
  timings.sort((a, b) => a - b);
  const median = timings[Math.floor(timings.length / 2)]!;
  console.log(`chat list, ${CHATS} chats cached: first rows painted after navigating, median ${median.toFixed(1)} ms ` +
    `(min ${timings[0]!.toFixed(1)}, max ${timings.at(-1)!.toFixed(1)}, ${ROUNDS} rounds; goal 100 ms)`);
  console.log(`chat list: ${rows} row elements in the document for ${CHATS} chats`);
});
