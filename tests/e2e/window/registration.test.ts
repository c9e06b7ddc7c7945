import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { spawn, type ChildProcess } from 'node:child_process';
import { join, resolve } from 'node:path';
import { WebDriver, repoRoot, tempProfile, type WindowSession } from './webdriver';

// Registration in the real window, against the local service started here on the address the
// local deployment calls (the suite runs in a namespace with only loopback).
const origin = 'quorbit://localhost';
const service = 'http://127.0.0.1:8000';

const profile = tempProfile('quorbit-window-registration');
const env = profile.env;

let server: ChildProcess | undefined;
let driver: WebDriver;
let window: WindowSession;

function startService(): Promise<ChildProcess> {
  const child = spawn(
    resolve(repoRoot, 'build/quorbit-service'),
    ['--port', '8000', '--data-dir', join(profile.dir, 'service'), '--dev-outbox'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  return new Promise((ready, fail) => {
    let output = '';
    const timer = setTimeout(() => fail(new Error(`the service did not start:\n${output}`)), 15_000);
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      if (output.includes('listening on')) {
        clearTimeout(timer);
        ready(child);
      }
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', onData);
    child.on('exit', (code) => fail(new Error(`the service exited with ${code}:\n${output}`)));
  });
}

async function latestCodeFor(to: string): Promise<string> {
  for (let i = 0; i < 50; i++) {
    const list = (await (await fetch(`${service}/dev/outbox/`)).json()) as Array<{ to: string; code: string }>;
    const entry = list.filter((e) => e.to === to).at(-1);
    if (entry) return entry.code;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`no code was sent to ${to}`);
}

/** Types into the native input of an Ionic input, as a keyboard would. */
function typeInto(selector: string, text: string): Promise<unknown> {
  return window.execute(
    `const input = document.querySelector(arguments[0] + ' input');
    input.focus();
    input.value = arguments[1];
    input.dispatchEvent(new Event('input', { bubbles: true }));`,
    [selector, text],
  );
}

/** Clicks the only element matching the selector on the page being shown. */
async function clickShown(selector: string): Promise<void> {
  await window.waitForScript<boolean>(
    `// Only once a page transition is over: the entering page (the last one) is the only one shown.
    const all = [...document.querySelectorAll('ion-router-outlet > .ion-page')];
    const visible = (page) => !page.classList.contains('ion-page-hidden') && !page.classList.contains('ion-page-invisible');
    const pages = all.filter(visible);
    if (pages.length !== 1 || pages[0] !== all.at(-1)) return false;
    const shown = [...pages[0].querySelectorAll(${JSON.stringify(selector)})];
    if (shown.length !== 1 || shown[0].hasAttribute('disabled')) return false;
    shown[0].click();
    return true;`,
  );
}

async function waitForPath(path: string, timeoutMs = 30_000): Promise<string> {
  try {
    return await window.waitForScript<string>(
      `return location.pathname === ${JSON.stringify(path)} ? location.pathname : null`,
      timeoutMs,
    );
  } catch (error) {
    const pages = await window.execute(
      `return [location.pathname, ...[...document.querySelectorAll('ion-router-outlet > .ion-page')].map(
        (p) => p.className + ' | ' + (p.querySelector('h1')?.textContent ?? ''))]`,
    );
    throw new Error(`${String(error)}\n${JSON.stringify(pages)}`);
  }
}

beforeAll(async () => {
  server = await startService();
  driver = await WebDriver.start(env);
  window = await driver.openWindow();
});

afterAll(async () => {
  await window?.close().catch(() => undefined);
  await driver?.stop();
  if (server && server.exitCode === null) {
    const exited = new Promise((done) => server!.once('exit', done));
    server.kill('SIGTERM');
    await exited;
  }
  await profile.remove();
});

describe('registration in the desktop window', () => {
  test('registers, walks the onboarding and lands on the timeline', async () => {
    await window.navigate(`${origin}/`);
    // The first start writes the defaults and reloads into the login screen: wait for a document
    // that still shows the login screen a second after the defaults were seen written.
    await window.waitForScript(
      `if (!window.__quorbitTest || location.pathname !== '/login' || !document.querySelector('.login__send')) return null;
      if (window.__defaultsSeenAt === undefined) {
        window.__defaultsSeenAt = null;
        window.__quorbitTest.storedSystemData.get('stored_system_are_default_settings_applied')
          .then((applied) => { window.__defaultsSeenAt = applied === true ? Date.now() : undefined; });
        return null;
      }
      return window.__defaultsSeenAt !== null && Date.now() - window.__defaultsSeenAt > 1000 ? true : null;`,
      30_000,
    ).catch(async (error) => {
      const state = await window.execute(
        `return { href: location.href, hooks: !!window.__quorbitTest, send: !!document.querySelector('.login__send'),
          seen: window.__defaultsSeenAt, text: document.body.innerText.slice(0, 300) }`,
      );
      throw new Error(`${String(error)}\n${JSON.stringify(state)}`);
    });
    await clickShown('.login__register');
    await waitForPath('/register');

    const email = `window.${Date.now()}@example.com`;
    await typeInto('.register__username', 'Window User');
    expect(await window.execute<string>(`return document.querySelector('.register__username input').value`)).toBe(
      '@window_user',
    );
    await typeInto('.register__address', email);
    await clickShown('.register__send');
    await window.waitForScript(`return document.querySelector('.register__code') ? true : null`);
    await typeInto('.register__code', await latestCodeFor(email));
    await clickShown('.register__confirm');
    await waitForPath('/onboarding/welcome');

    const keys = await window.executeAsync<{ pub: string | null; priv: string | null; name: unknown }>(
      `const done = arguments[arguments.length - 1];
      const account = window.__quorbitTest.storedAccount;
      Promise.all([account.get('stored_account_public_key'), account.get('stored_account_private_key'),
        account.get('stored_account_username')])
        .then(([pub, priv, name]) => done({ pub, priv, name }), (e) => done({ error: String(e) }));`,
    );
    expect(keys.name).toBe('window_user');
    expect(JSON.parse(keys.pub ?? '{}').e).toBe('AQAB');
    expect(JSON.parse(keys.priv ?? '{}').d).toBeTruthy();

    await clickShown('.onb__start');
    for (const next of ['did', 'notifications', 'tags', 'events', 'chats', 'blogs']) {
      await waitForPath(`/onboarding/${next}`);
      await clickShown('.onb__next');
    }
    await waitForPath('/onboarding/congratulations');
    await clickShown('.onb__finish');
    await waitForPath('/timeline');
  });
});
