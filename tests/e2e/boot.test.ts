import { test, expect, type Page } from '@playwright/test';

/** What the application's own store modules offer to test builds. */
interface Group {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
}
interface Hooks {
  storedAccount: Group;
  storedSettings: Group;
  storedSystemData: Group;
  secureStorage: { keys(): Promise<string[]> };
}
/** The hooks as this file sees them (other files may declare them on Window with fewer members). */
type WithHooks = { __quorbitTest: Hooks };

/** Counts full document loads of the page (not in-app route changes). */
function countDocumentLoads(page: Page): () => string[] {
  const loads: string[] = [];
  page.on('request', (request) => {
    if (request.isNavigationRequest() && request.frame() === page.mainFrame()) loads.push(new URL(request.url()).pathname);
  });
  return () => loads;
}

/**
 * A stand-in for the service: the health check and token validation pass, everything else
 * answers 404, so these journeys do not depend on which server runs behind the page.
 */
async function fakeService(page: Page): Promise<void> {
  await page.route('**/api-general/**', (route) => {
    const path = new URL(route.request().url()).pathname;
    const ok = path.endsWith('/utils/v1/health-check/') || path.endsWith('/auth/v1/token/validate/') || path.endsWith('/account/v1/track/');
    return route.fulfill({ status: ok ? 200 : 404, contentType: 'application/json', body: ok ? '{}' : '{"detail":"Not found."}' });
  });
  await page.routeWebSocket(/\/ws\//, () => {
    // Channels stay silent.
  });
}

async function hooksReady(page: Page): Promise<void> {
  await page.waitForFunction(() => typeof (window as unknown as WithHooks).__quorbitTest !== 'undefined');
}

/**
 * Waits until `count` full document loads have happened and the last one has mounted the app.
 * Generous limits: on a loaded machine a load can take seconds. Journeys end only here, never
 * while a load is under way.
 */
async function settled(page: Page, loads: () => string[], count: number): Promise<void> {
  await expect.poll(() => loads().length, { timeout: 40_000 }).toBe(count);
  await page.waitForLoadState('load');
  await expect(page.locator('#app ion-app')).toBeAttached({ timeout: 30_000 });
}

/** `settled`, on /login with the first-start defaults written. */
async function settledOnLogin(page: Page, loads: () => string[], count: number): Promise<void> {
  await settled(page, loads, count);
  await expect(page).toHaveURL(/\/login$/);
  await hooksReady(page);
  await expect
    .poll(() => page.evaluate(() => (window as unknown as WithHooks).__quorbitTest.storedSystemData.get('stored_system_are_default_settings_applied')))
    .toBe(true);
}

/** First start on an empty profile, ending on /login with the defaults written. */
async function firstStart(page: Page): Promise<void> {
  const loads = countDocumentLoads(page);
  await page.goto('/');
  // The first load writes the defaults and reloads the document once.
  await settledOnLogin(page, loads, 2);
}

async function signIn(page: Page, restore: boolean, lastUrl: string): Promise<void> {
  await page.evaluate(
    async ({ restore, lastUrl }) => {
      const { storedAccount, storedSettings } = (window as unknown as WithHooks).__quorbitTest;
      await storedAccount.set('stored_account_access_token', 'access-token');
      await storedAccount.set('stored_account_refresh_token', 'refresh-token');
      await storedAccount.set('stored_account_profile', { username: 'ada' });
      await storedSettings.set('stored_settings_restoreApplicationState', restore);
      await storedAccount.set('stored_account_session_last_url', lastUrl);
    },
    { restore, lastUrl },
  );
}

/** A signed-in profile on a page whose service is faked, then a fresh document at `path`. */
async function openSignedIn(page: Page, path: string): Promise<void> {
  await fakeService(page);
  await firstStart(page);
  await signIn(page, true, '/chats');
  await page.goto(path);
  await hooksReady(page);
}

const screenTitle = (page: Page, title: string) => page.locator('ion-title', { hasText: title }).first();

test('the web build mounts the application into #app', async ({ page }) => {
  const loads = countDocumentLoads(page);
  await page.goto('/');
  await expect(page.locator('#app ion-app')).toBeAttached();
  await expect(page).toHaveTitle('Quorbit');
  // The first start reloads once.
  await settled(page, loads, 2);
});

test('a first start writes the defaults, reloads once and lands on /login', async ({ page }) => {
  await fakeService(page);
  const loads = countDocumentLoads(page);
  await firstStart(page);
  const defaults = await page.evaluate(async () => {
    const { storedSettings, storedAccount, storedSystemData } = (window as unknown as WithHooks).__quorbitTest;
    return {
      theme: await storedSettings.get('stored_settings_theme'),
      language: await storedSettings.get('stored_settings_language'),
      restore: await storedSettings.get('stored_settings_restoreApplicationState'),
      debug: await storedSettings.get('stored_settings_enableDebugMode'),
      timezone: await storedAccount.get('stored_account_timezone'),
      weekStart: await storedAccount.get('stored_account_week_start'),
      backend: await storedSystemData.get('stored_system_backend_ip'),
    };
  });
  expect(defaults).toMatchObject({ theme: 'auto', restore: true, debug: false, timezone: 'UTC +00:00', backend: '' });
  expect(['en', 'ru', 'es', 'fr', 'de', 'pt', 'auto']).toContain(defaults.language);
  expect([1, 7]).toContain(defaults.weekStart);
  // Settle, then make sure the document loaded exactly twice: the first load and the one reload.
  await page.waitForTimeout(1500);
  // (The reload happens on whatever address the splash screen has moved to meanwhile.)
  expect(loads()).toHaveLength(2);
  expect(loads()[0]).toBe('/');
  await expect(page).toHaveURL(/\/login$/);
});

test('the last address, fragment included, is restored at the next start', async ({ page }) => {
  await fakeService(page);
  await firstStart(page);
  await signIn(page, true, '/account/digital-id/customization#340');
  await page.goto('/');
  await expect(page).toHaveURL(/\/account\/digital-id\/customization#340$/);
  await expect(screenTitle(page, 'DigitalIDCustomization')).toBeVisible();
});

test('with restoring off the stored address is dropped and the start opens /timeline', async ({ page }) => {
  await fakeService(page);
  await firstStart(page);
  await signIn(page, false, '/account/digital-id/customization#340');
  await page.goto('/');
  await expect(page).toHaveURL(/\/timeline$/);
  await expect
    .poll(() => page.evaluate(() => (window as unknown as WithHooks).__quorbitTest.storedAccount.get('stored_account_session_last_url')))
    .toBeUndefined();
});

test('a protected address without a token leads to /out', async ({ page }) => {
  await fakeService(page);
  await firstStart(page);
  await page.goto('/account/settings');
  await expect(page).toHaveURL(/\/out$/);
  await expect(page.getByText('The session was terminated')).toBeVisible();
});

test('/out wipes the store and local storage, and "Log in" loads /login afresh', async ({ page }) => {
  await fakeService(page);
  await firstStart(page);
  await signIn(page, true, '/chats');
  await page.evaluate(() => localStorage.setItem('login', 'ada'));
  const loadsBefore = countDocumentLoads(page);
  await page.goto('/out');
  await expect(page.getByText('Please log in again to continue using the app')).toBeVisible();
  await expect.poll(() => page.evaluate(() => localStorage.length)).toBe(0);
  await expect.poll(() => page.evaluate(() => (window as unknown as WithHooks).__quorbitTest.secureStorage.keys())).toEqual([]);
  // Nothing reloads the sign-out screen: it stays until "Log in" is chosen.
  await page.waitForTimeout(1000);
  expect(loadsBefore()).toEqual(['/out']);

  const loads = countDocumentLoads(page);
  await page.getByRole('button', { name: 'Log in' }).click();
  await expect(page).toHaveURL(/\/login$/);
  expect(loads()[0]).toBe('/login');
});

test('back on a screen opened directly goes to its section', async ({ page }) => {
  await openSignedIn(page, '/account/digital-id/customization');
  await expect(screenTitle(page, 'DigitalIDCustomization')).toBeVisible();
  await page.locator('.placeholder__back').first().click();
  await expect(page).toHaveURL(/\/account$/);
  await expect(screenTitle(page, 'Account')).toBeVisible();
});

test('debug mode shows the debug console, emptied before every navigation', async ({ page }) => {
  await openSignedIn(page, '/chats');
  await page.evaluate(() => (window as unknown as WithHooks).__quorbitTest.storedSettings.set('stored_settings_enableDebugMode', true));
  await page.goto('/account/digital-id/customization');
  await page.getByRole('button', { name: 'Debug console' }).click();
  const panel = page.locator('#debug_console');
  await expect(panel).toBeVisible();
  await expect(panel.getByText('Share')).toBeVisible();
  await expect(panel).toContainText('[Log ID: ');
  const logIds = async () =>
    [...(await panel.innerText()).matchAll(/\[Log ID: (\d+)\]/g)].map((match) => Number(match[1]));
  await expect.poll(async () => (await logIds()).length).toBeGreaterThan(0);
  const before = Math.max(...(await logIds()));

  await page.locator('.placeholder__back').first().click();
  await expect(page).toHaveURL(/\/account$/);
  // Whatever was logged before the navigation is gone.
  await expect.poll(async () => Math.min(...(await logIds()))).toBeGreaterThan(before);

  await panel.getByRole('button', { name: 'Hide' }).click();
  await expect(panel).toBeHidden();
  await expect(page.getByRole('button', { name: 'Debug console' })).toBeVisible();
});

test('an address outside the table shows a not-found page', async ({ page }) => {
  await fakeService(page);
  await firstStart(page);
  await page.goto('/no/such/place');
  await expect(page.getByText('There is no page at this address')).toBeVisible();
});

test('back after an in-app step returns to the previous screen', async ({ page }) => {
  await openSignedIn(page, '/account/digital-id/customization');
  await expect(screenTitle(page, 'DigitalIDCustomization')).toBeVisible();
  // Forward through the side menu.
  await page.evaluate(() => (document.querySelector('ion-menu') as HTMLElement & { open(): Promise<boolean> }).open());
  await page.locator('ion-menu ion-item', { hasText: 'Settings' }).click();
  await expect(page).toHaveURL(/\/settings$/);
  await page.locator('.placeholder__back').last().click();
  await expect(page).toHaveURL(/\/account\/digital-id\/customization$/);
});

test('a stored value sealed under another device identity clears the store and the app still starts', async ({ page }) => {
  await fakeService(page);
  await firstStart(page);
  // A sign-out interrupted by a reload can leave values sealed with the previous device key:
  // replace the installation id, so every stored value becomes undecryptable for the next load.
  await page.evaluate(() => localStorage.setItem('quorbit_installation_id', crypto.randomUUID()));
  const loads = countDocumentLoads(page);
  await page.reload();
  // Cleared, then written afresh by the first-start defaults of the new identity, which reload
  // the document once more.
  await settledOnLogin(page, loads, 2);
  await expect
    .poll(() =>
      page.evaluate(async () => {
        const { storedSettings } = (window as unknown as WithHooks).__quorbitTest;
        return storedSettings.get('stored_settings_theme');
      }),
    )
    .toBe('auto');
});
