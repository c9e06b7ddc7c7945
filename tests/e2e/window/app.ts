// What the window journeys share: the local service on the address the local deployment calls,
// its dev outbox, and typing and clicking in the application as a user would.
import { spawn, type ChildProcess } from 'node:child_process';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { repoRoot, tempProfile, WebDriver, type WindowSession } from './webdriver';

export const origin = 'quorbit://localhost';
export const service = 'http://127.0.0.1:8000';

/** Starts the local service with its data under `dir`; resolves once it listens. */
export function startService(dir: string): Promise<ChildProcess> {
  const child = spawn(resolve(repoRoot, 'build/quorbit-service'), ['--port', '8000', '--data-dir', join(dir, 'service'), '--dev-outbox', '--code-sends-per-client', '1000'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((ready, fail) => {
    let output = '';
    const timer = setTimeout(() => fail(new Error(`the service did not start:\n${output}`)), 30_000);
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

export async function stopService(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null) return;
  const exited = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  await exited;
}

export async function latestCodeFor(to: string): Promise<string> {
  for (let i = 0; i < 150; i++) {
    const list = (await (await fetch(`${service}/dev/outbox/`)).json()) as Array<{ to: string; code: string }>;
    const entry = list.filter((e) => e.to === to).at(-1);
    if (entry) return entry.code;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`no code was sent to ${to}`);
}

/** A user registered through the service's API (no window involved). */
export async function registerUser(username: string, email: string): Promise<void> {
  const post = async (path: string, body: unknown) => {
    const answer = await fetch(`${service}/api-general${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    const text = await answer.text();
    if (!answer.ok) throw new Error(`${path}: ${answer.status} ${text}`);
    return JSON.parse(text) as Record<string, string>;
  };
  const { verify_id } = await post('/auth/v1/register/', { username, main_email: email });
  await post('/auth/v1/register/confirm/', { verify_id, verify_token: await latestCodeFor(email), session: 'window', device_id: 'window' });
}

/** Signs a registered user in through the window's login screen; a new account lands on the tour. */
export async function signInWindow(window: WindowSession, email: string): Promise<void> {
  await window.navigate(`${origin}/`);
  await settledOnLogin(window);
  await typeInto(window, '.login__address', email);
  await clickShown(window, '.login__send');
  await window.waitForScript(`return document.querySelector('.login__code') ? true : null`);
  await typeInto(window, '.login__code', await latestCodeFor(email));
  await clickShown(window, '.login__login');
  await waitForPath(window, '/onboarding/welcome');
}

/** Types into the native input of an Ionic input once it is on the page, as a keyboard would. */
export async function typeInto(window: WindowSession, selector: string, text: string): Promise<void> {
  await window.waitForScript<boolean>(
    `const input = document.querySelector(${JSON.stringify(selector + ' input')});
    if (!input) return false;
    input.focus();
    input.value = ${JSON.stringify(text)};
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;`,
  );
}

/** Clicks the only element matching the selector on the page being shown. */
export async function clickShown(window: WindowSession, selector: string): Promise<void> {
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

/**
 * Clicks the button with this text in the open action sheet or alert, once the overlay has come to
 * rest (a click while it still slides in is ignored by the overlay).
 */
export async function clickOverlayButton(window: WindowSession, overlay: 'ion-action-sheet' | 'ion-alert', text: string): Promise<void> {
  await window.waitForScript<boolean>(
    `const buttons = [...document.querySelectorAll(${JSON.stringify(overlay)} + ' button')];
    const button = buttons.find((b) => b.textContent.trim() === ${JSON.stringify(text)});
    if (!button) return false;
    const at = JSON.stringify(button.getBoundingClientRect());
    const resting = window.__overlayButtonAt === at;
    window.__overlayButtonAt = at;
    if (!resting) return false;
    window.__overlayButtonAt = undefined;
    button.click();
    return true;`,
  );
}

export async function waitForPath(window: WindowSession, path: string, timeoutMs?: number): Promise<string> {
  try {
    return await window.waitForScript<string>(`return location.pathname === ${JSON.stringify(path)} ? location.pathname : null`, timeoutMs);
  } catch (error) {
    const pages = await window.execute(
      `return [location.pathname, ...[...document.querySelectorAll('ion-router-outlet > .ion-page')].map(
        (p) => p.className + ' | ' + (p.querySelector('h1')?.textContent ?? ''))]`,
    );
    throw new Error(`${String(error)}\n${JSON.stringify(pages)}`);
  }
}

/** Waits until the first start has written its defaults and the login screen of the reloaded document is settled. */
export async function settledOnLogin(window: WindowSession): Promise<void> {
  await window.waitForScript(
    `if (!window.__quorbitTest || location.pathname !== '/login' || !document.querySelector('.login__send')) return null;
    if (window.__defaultsSeenAt === undefined) {
      window.__defaultsSeenAt = null;
      window.__quorbitTest.storedSystemData.get('stored_system_are_default_settings_applied')
        .then((applied) => { window.__defaultsSeenAt = applied === true ? Date.now() : undefined; });
      return null;
    }
    return window.__defaultsSeenAt !== null && Date.now() - window.__defaultsSeenAt > 1000 ? true : null;`,
  ).catch(async (error) => {
    const state = await window.execute(
      `return { href: location.href, hooks: !!window.__quorbitTest, send: !!document.querySelector('.login__send'),
        seen: window.__defaultsSeenAt, text: document.body.innerText.slice(0, 300) }`,
    );
    throw new Error(`${String(error)}\n${JSON.stringify(state)}`);
  });
}

/**
 * A suite's window against its own local service: a profile of its own, the service, WebKitWebDriver
 * and one window, all set up before the suite and taken down after it.
 */
export function useWindowWithService(name: string): { window(): WindowSession; dataDir(): string } {
  const profile = tempProfile(name);
  let server: ChildProcess | undefined;
  let driver: WebDriver | undefined;
  let window: WindowSession | undefined;

  beforeAll(async () => {
    server = await startService(profile.dir);
    driver = await WebDriver.start(profile.env);
    window = await driver.openWindow();
  });

  afterAll(async () => {
    await window?.close().catch(() => undefined);
    await driver?.stop();
    await stopService(server);
    await profile.remove();
  });

  return {
    window() {
      if (!window) throw new Error('The window has not opened');
      return window;
    },
    /** Where the suite's service keeps its database. */
    dataDir: () => join(profile.dir, 'service'),
  };
}
