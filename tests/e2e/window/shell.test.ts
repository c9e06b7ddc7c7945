import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { execFileSync } from 'node:child_process';
import { WebDriver, tempProfile, type WindowSession } from './webdriver';

const origin = 'quorbit://localhost';

// Each run gets its own profile, so nothing of the developer's own data is touched and a value
// written in one process can be looked for in the next.
const profile = tempProfile('quorbit-window');
const env = profile.env;

let driver: WebDriver;
/** Windows opened by the running test; each test starts with none, so one failure never reaches the next. */
const open = new Set<WindowSession>();

const appMounted = `return document.querySelector('#app')?.children.length > 0 ? location.href : null`;

/** A new shell process with its window, as a user starting the application gets. */
async function startWindow(): Promise<WindowSession> {
  const window = await driver.openWindow();
  open.add(window);
  return window;
}

async function closeWindow(window: WindowSession): Promise<void> {
  open.delete(window);
  await window.close().catch(() => undefined);
}

beforeAll(async () => {
  driver = await WebDriver.start(env);
});

afterEach(async () => {
  for (const window of [...open]) await closeWindow(window);
});

afterAll(async () => {
  await driver?.stop();
  await profile.remove();
});

describe('the desktop window', () => {
  test('opens titled quorbit and mounts the application', async () => {
    const window = await startWindow();
    await window.navigate(`${origin}/index.html`);
    await window.waitForScript(appMounted);
    const windows = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    expect(windows).toMatch(/"quorbit": \("quorbit"/);
  });

  test('IndexedDB, local storage and Web Crypto work from the scheme, and stored values survive a restart', async () => {
    let window = await startWindow();
    await window.navigate(`${origin}/v.txt`);
    await window.waitForScript(`return document.readyState === 'complete'`);
    const result = await window.executeAsync<{ secure: boolean; digest: number; rsa: boolean; idb: string }>(
      `const done = arguments[arguments.length - 1];
      (async () => {
        const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('quorbit'));
        const pair = await crypto.subtle.generateKey(
          { name: 'RSA-OAEP', modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]), hash: 'SHA-256' },
          true, ['encrypt', 'decrypt']);
        const db = await new Promise((ok, fail) => {
          const open = indexedDB.open('window-test', 1);
          open.onupgradeneeded = () => open.result.createObjectStore('kv');
          open.onsuccess = () => ok(open.result);
          open.onerror = () => fail(open.error);
        });
        await new Promise((ok, fail) => {
          const tx = db.transaction('kv', 'readwrite');
          tx.objectStore('kv').put('kept across restarts', 'marker');
          tx.oncomplete = () => { db.close(); ok(); }; tx.onerror = () => fail(tx.error);
        });
        localStorage.setItem('window-test', 'kept across restarts');
        return { secure: isSecureContext, digest: digest.byteLength, rsa: pair.privateKey.type === 'private', idb: 'ok' };
      })().then(done, (e) => done({ error: String(e) }));`,
    );
    expect(result).toEqual({ secure: true, digest: 32, rsa: true, idb: 'ok' });

    await closeWindow(window);
    window = await startWindow();
    await window.navigate(`${origin}/index.html`);
    await window.waitForScript(appMounted);
    const kept = await window.executeAsync<{ local: string | null; idb: unknown }>(
      `const done = arguments[arguments.length - 1];
      const open = indexedDB.open('window-test', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('kv');
      open.onsuccess = () => {
        const get = open.result.transaction('kv').objectStore('kv').get('marker');
        get.onsuccess = () => { open.result.close(); done({ local: localStorage.getItem('window-test'), idb: get.result ?? null }); };
      };
      open.onerror = () => done({ error: String(open.error) });`,
    );
    expect(kept).toEqual({ local: 'kept across restarts', idb: 'kept across restarts' });
  });

  test('boots without any network, icon font included', async () => {
    // The suite runs in a network namespace with only loopback, and no service is started here:
    // everything the first screen needs comes from the document table.
    const window = await startWindow();
    await window.navigate(`${origin}/index.html`);
    await window.waitForScript(appMounted);
    const fontLoaded = await window.executeAsync<boolean>(
      `const done = arguments[arguments.length - 1];
      document.fonts.load('16px "Line Awesome Free"').then((f) => done(f.length > 0), () => done(false));`,
    );
    expect(fontLoaded).toBe(true);
  });

  // Last: without a token these addresses lead to the sign-out screen, which wipes all stored data.
  test.each(['/timeline', '/chats/chat/12'])('reloading on %s serves the entry document and the app starts again', async (path) => {
    // Loads in one process, one after another: each document must find the store usable, or
    // the app never mounts.
    const window = await startWindow();
    await window.navigate(`${origin}${path}`);
    expect(await window.waitForScript(`return location.pathname === '/out' && document.querySelector('#app ion-app') ? 1 : null`)).toBe(1);
    await window.refresh();
    // The reloaded address is answered with the entry document: its mount point and module entry.
    const entry = await window.waitForScript<{ app: boolean; modules: number }>(
      `const modules = document.querySelectorAll('script[type=module][src^="/assets/index-"]').length;
      return document.readyState === 'complete' && modules > 0 ? { app: !!document.getElementById('app'), modules } : null`,
    );
    expect(entry).toEqual({ app: true, modules: 1 });
    expect(await window.waitForScript(appMounted)).toMatch(/^quorbit:\/\/localhost\//);
  });
});
