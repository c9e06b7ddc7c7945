// What the browser journeys share: the service's dev outbox, the store of a page through the
// application's test hooks, fresh profiles on the login screen, and users signed in through the
// real login screen.
import { expect, type APIRequestContext, type Browser, type BrowserContext, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';

export interface Group {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  remove?(key: string): Promise<void>;
}
declare global {
  interface Window {
    __quorbitTest: {
      storedAccount: Group;
      storedSettings: Group;
      storedSystemData: Group;
      storedChats: Group;
      storedContacts: Group;
    };
  }
}

/** A running service the journeys talk to: its address, and what a browser context needs to reach it. */
export interface ServiceAt {
  origin: string;
  /** Prepares a fresh browser context before its first page opens (see support/ownService.ts). */
  prepare?(context: BrowserContext): Promise<void>;
}
/** The service that tools/e2e-server.sh starts for every journey. */
export const MAIN_SERVICE: ServiceAt = { origin: 'http://127.0.0.1:8000' };
export const API = `${MAIN_SERVICE.origin}/api-general`;
/** The service's data directory (tools/e2e-server.sh), where invitation codes are stored. */
const SERVICE_DATA = process.env.E2E_DATA_DIR ?? 'build/e2e-data';
const SHOTS = process.env.E2E_SCREENSHOTS; // a directory: save screenshots of every screen

export interface OutboxEntry {
  to: string;
  code: string;
}

/**
 * A fresh invitation code, stored by the service's admin command beside the running service, so
 * that every attempt of a journey has one that nothing else has used.
 */
export function newInvitationCode(): string {
  const code = `E2E-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`.toUpperCase();
  execFileSync('build/quorbit-service', ['--data-dir', SERVICE_DATA, '--create-invitation', code]);
  return code;
}

export async function outbox(request: APIRequestContext, service: ServiceAt = MAIN_SERVICE): Promise<OutboxEntry[]> {
  const answer = await request.get(`${service.origin}/dev/outbox/`);
  expect(answer.ok()).toBe(true);
  return (await answer.json()) as OutboxEntry[];
}

/** The code sent to `to` after `before` codes had been sent in all. */
export async function nextCode(request: APIRequestContext, to: string, before: number, service: ServiceAt = MAIN_SERVICE): Promise<string> {
  let code = '';
  await expect
    .poll(async () => {
      const list = await outbox(request, service);
      const fresh = list.slice(before).filter((entry) => entry.to === to);
      code = fresh.at(-1)?.code ?? '';
      return code;
    })
    .not.toBe('');
  return code;
}

/**
 * A value of the page's account group (or another group). A document load that replaces the page
 * meanwhile (the app reloads itself at times) only means reading again from the new document.
 */
export async function stored(page: Page, key: string, group: keyof Window['__quorbitTest'] = 'storedAccount'): Promise<unknown> {
  for (let attempt = 0; ; attempt++) {
    try {
      await page.waitForFunction(() => typeof window.__quorbitTest !== 'undefined');
      return await page.evaluate(([k, g]) => window.__quorbitTest[g as keyof Window['__quorbitTest']].get(k!), [key, group] as const);
    } catch (error) {
      if (attempt >= 5 || !/context was destroyed|navigation/i.test(String(error))) throw error;
      await page.waitForLoadState('load');
    }
  }
}

export async function shot(page: Page, name: string): Promise<void> {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

export async function serviceKeys(page: Page): Promise<{ public_key?: string | null; private_key?: string | null }> {
  const token = (await stored(page, 'stored_account_access_token')) as string;
  return page.evaluate(
    async ({ api, token }) => {
      const answer = await fetch(`${api}/key/v1/get/`, { headers: { Authorization: `Bearer ${token}` } });
      const records = (await answer.json()) as Array<{ data?: Record<string, string | null> }>;
      return records[0]?.data ?? {};
    },
    { api: API, token },
  );
}

/** Waits for the document that a first start reloads into (the defaults are written before). */
export async function afterFirstStartReload(page: Page, screen = 'login'): Promise<void> {
  await expect
    .poll(() =>
      page
        .evaluate(() => (performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming).type)
        .catch(() => 'navigating'),
    )
    .toBe('reload');
  await expect(page).toHaveURL(new RegExp(`/${screen}$`));
  await expect(page.locator(`.${screen}__send`)).toBeVisible();
}

/** A fresh profile on /login. */
export async function freshLoginPage(browser: Browser, service: ServiceAt = MAIN_SERVICE): Promise<Page> {
  const context = await browser.newContext({ acceptDownloads: true });
  await service.prepare?.(context);
  const page = await context.newPage();
  await page.goto('/');
  await afterFirstStartReload(page);
  return page;
}

export async function typeInto(page: Page, selector: string, text: string): Promise<void> {
  await page.locator(`${selector} input`).fill(text);
}

export interface SignedInUser {
  page: Page;
  username: string;
  email: string;
  token(): Promise<string>;
}

export interface RegisteredUser {
  username: string;
  email: string;
  /** The access token the registration answered with. */
  access: string;
}

/** A new user, registered at the service only (no browser). */
export async function registeredUser(request: APIRequestContext, prefix: string, service: ServiceAt = MAIN_SERVICE): Promise<RegisteredUser> {
  const api = `${service.origin}/api-general`;
  const username = `${prefix}${Date.now().toString(36)}${Math.random().toString(36).slice(2, 5)}`.toLowerCase();
  const email = `${username}@example.com`;
  const before = (await outbox(request, service)).length;
  const started = await request.post(`${api}/auth/v1/register/`, { data: { username, main_email: email } });
  expect(started.ok(), await started.text()).toBe(true);
  const { verify_id } = (await started.json()) as { verify_id: string };
  const code = await nextCode(request, email, before, service);
  const confirmed = await request.post(`${api}/auth/v1/register/confirm/`, {
    data: { verify_id, verify_token: code, session: 'journey', device_id: 'journey' },
  });
  expect(confirmed.ok(), await confirmed.text()).toBe(true);
  return { username, email, access: ((await confirmed.json()) as { access: string }).access };
}

/** A new user, registered at the service and signed in through the login screen of a fresh profile. */
export async function signedInUser(browser: Browser, request: APIRequestContext, prefix: string, service: ServiceAt = MAIN_SERVICE): Promise<SignedInUser> {
  const { username, email } = await registeredUser(request, prefix, service);
  const page = await freshLoginPage(browser, service);
  await typeInto(page, '.login__address', email);
  const before = (await outbox(request, service)).length;
  await page.locator('.login__send').click();
  await expect(page.locator('.login__code')).toBeVisible();
  await typeInto(page, '.login__code', await nextCode(request, email, before, service));
  await page.locator('.login__login').click();
  // A new account is offered the tour; its keys are made and saved on the way there.
  await expect(page).toHaveURL(/\/onboarding\/welcome$/, { timeout: 60_000 });
  await expect.poll(async () => (await serviceKeys(page)).public_key ?? null, { timeout: 30_000 }).not.toBeNull();
  return { page, username, email, token: async () => (await stored(page, 'stored_account_access_token')) as string };
}

/** One call of the service's API as a signed-in user; the answer's status and JSON body. */
export async function api<T = unknown>(request: APIRequestContext, user: SignedInUser, method: 'get' | 'post' | 'patch' | 'delete', path: string, data?: unknown) {
  const answer = await request[method](`${API}${path}`, { headers: { Authorization: `Bearer ${await user.token()}` }, data });
  return { status: answer.status(), body: (await answer.json().catch(() => null)) as T };
}

/** A secure personal chat made through the chat form, with `other` as a known contact; yields its id. */
export async function createSecureChat(a: Page, other: string): Promise<string> {
  return createSecureGroupChat(a, [other]);
}

/** A secure personal chat of the user and `others` (known contacts), made through the chat form; yields its id. */
export async function createSecureGroupChat(a: Page, others: string[]): Promise<string> {
  // The chat form offers the user's contacts; these are known already.
  await a.evaluate(async (usernames) => {
    const contacts = (window as unknown as { __quorbitTest: { storedContacts: { set(key: string, value: unknown): Promise<void> } } }).__quorbitTest.storedContacts;
    await contacts.set('stored_contacts_quorbit', usernames.map((username) => ({ username, name: username, phones: [], emails: [] })));
  }, others);
  await a.goto('/chats/chat/create?personal=true');
  await a.locator('.create-chat__secure').click();
  for (const other of others) await a.locator(`.contact-picker__row[data-username="${other}"] .contact-picker__add`).click();
  await a.locator('.create-chat__create').click();
  await expect(a).toHaveURL(/\/chats\/chat\/\d+$/, { timeout: 30_000 });
  return /\/chats\/chat\/(\d+)$/.exec(a.url())![1]!;
}
