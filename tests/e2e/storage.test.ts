// The encrypted store in Chromium: the real indexed database and Web Crypto, across reloads.
import { test, expect, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import type { ViteDevServer } from 'vite';
import { openStoragePage, startDevServer } from '../../tools/bench/storagePage';

let server: ViteDevServer;
let origin: string;

test.beforeAll(async () => {
  ({ server, origin } = await startDevServer());
});

test.afterAll(async () => {
  await server?.close();
});

// Runs code against `window.storage` (the module `@/core/storage`) in the page.
function inPage<T>(page: Page, body: string): Promise<T> {
  return page.evaluate(`(async () => { const s = window.storage; await s.initStorage(); ${body} })()`) as Promise<T>;
}

test('values survive a reload, many interleaved changes of one group lose nothing', async ({ page }) => {
  await openStoragePage(page, origin);
  await inPage(page, `
    await s.secureStorage.clear();
    const ops = [];
    for (let i = 0; i < 40; i++) {
      ops.push(s.storedChats.set('stored_chats_chat_' + i + '_info', { i, name: 'Чат ' + i }));
      ops.push(s.storedAccount.set('stored_account_k' + i, i));
    }
    await Promise.all(ops);
  `);
  await page.reload();
  await openStoragePage(page, origin);
  const result = await inPage<{ chats: number; last: unknown; backend: string; keys: string[] }>(page, `
    const chats = await s.secureStorage.get('storedChats');
    return {
      chats: Object.keys(chats).length,
      last: await s.storedChats.get('stored_chats_chat_39_info'),
      backend: await s.storageBackendName(),
      keys: (await s.secureStorage.keys()).sort(),
    };
  `);
  expect(result).toEqual({ chats: 40, last: { i: 39, name: 'Чат 39' }, backend: 'indexeddb', keys: ['storedAccount', 'storedChats'] });
});

test('a new installation id makes the store unreadable: it is cleared and starts empty', async ({ page }) => {
  await openStoragePage(page, origin);
  await inPage(page, `await s.storedAccount.set('stored_account_username', 'dora');`);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await openStoragePage(page, origin);
  const outcome = await inPage<{ error: string; keys: string[] }>(page, `
    let error = '';
    try { await s.storedAccount.get('stored_account_username'); } catch (e) { error = e.name; }
    return { error, keys: await s.secureStorage.keys() };
  `);
  expect(outcome).toEqual({ error: 'StoreDecryptError', keys: [] });
});

test('"pk" envelopes made in the browser open with OpenSSL and the other way round', async ({ page }) => {
  const pass = 'AbCdEfGhIjKlMnOpQrStUvWxYz012345';
  const text = 'контакты: alice, bob — 👍';
  await openStoragePage(page, origin);
  const envelope = await inPage<string>(page, `return s.encryptEnvelope(${JSON.stringify(text)}, ${JSON.stringify(pass)}, 'pk');`);
  const opened = execFileSync('openssl', ['enc', '-d', '-aes-256-cbc', '-md', 'md5', '-a', '-A', '-pass', `pass:${pass}`], {
    input: envelope.slice(32),
  });
  expect(opened.toString('utf8')).toBe(text);

  const sealed = execFileSync('openssl', ['enc', '-aes-256-cbc', '-md', 'md5', '-a', '-A', '-salt', '-pass', `pass:${pass}`], {
    input: text,
  }).toString().trim();
  const decrypted = await inPage<string>(page, `return s.decryptEnvelope(${JSON.stringify('0'.repeat(32) + sealed)}, ${JSON.stringify(pass)}, 'pk');`);
  expect(decrypted).toBe(text);
});
