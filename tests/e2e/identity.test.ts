import { test, expect } from '@playwright/test';
import { readFileSync } from 'node:fs';
import {
  afterFirstStartReload,
  API,
  freshLoginPage,
  newInvitationCode,
  nextCode,
  outbox,
  serviceKeys,
  shot,
  stored,
  typeInto,
} from './support/session';

/**
 * Sign-in journeys against the local service (fresh data, dev outbox, invitation codes of their own):
 * registration to the timeline, login by e-mail code, login by QR code approved from another
 * device, the key page, and a counters frame.
 */

test.describe.configure({ mode: 'serial', timeout: 240_000 });

test('register, onboard, log in again, log in by QR, manage keys, receive counters', async ({ browser, request }, testInfo) => {
  // Every attempt (a retry too) registers anew: its own two-letter name, address and invitation
  // code. Attempts of one worker start seconds apart, so the clock tells their names apart; the
  // worker's index keeps parallel attempts apart.
  const letter = (n: number) => String.fromCharCode(97 + (n % 26));
  const n = Math.floor(Date.now() / 1000) + 338 * testInfo.parallelIndex;
  const name = letter(Math.floor(n / 26)) + letter(n);
  const invitation = newInvitationCode();
  const email = `${name}.${Date.now()}@Example.com`;
  const a = await freshLoginPage(browser);
  await shot(a, 'login');

  await test.step('registration with an invitation code lands on onboarding', async () => {
    await a.locator('.login__register').click();
    await expect(a).toHaveURL(/\/register$/);
    await typeInto(a, '.register__username', '@@A B');
    await expect(a.locator('.register__username input')).toHaveValue('@a_b');
    // a two-letter name needs the invitation code
    await typeInto(a, '.register__username', name.toUpperCase());
    await expect(a.locator('.register__username input')).toHaveValue(`@${name}`);
    await expect(a.locator('.register__hint')).toContainText('The username is required to be at least 3 characters or');
    await typeInto(a, '.register__address', email);
    await a.locator('.register__send').click();
    await expect(a.locator('ion-toast.auth-toast--error')).toContainText('Username must be at least 3 characters.');
    await a.locator('.register__use-invitation').click();
    await expect(a.locator('.register__hint')).toHaveCount(0);
    await typeInto(a, '.register__invitation', invitation.toLowerCase());
    await expect(a.locator('.register__invitation input')).toHaveValue(invitation);
    await typeInto(a, '.register__address', '+12025550123');
    await expect(a.locator('.register__sms')).toContainText('(US).');
    await expect(a.locator('.register__send')).toHaveAttribute('disabled', '');
    await typeInto(a, '.register__address', email);
    await shot(a, 'register');
    const before = (await outbox(request)).length;
    await a.locator('.register__send').click();
    await expect(a.locator('.register__code')).toBeVisible();
    // the address is registered as typed; the service keeps it in lower case
    const code = await nextCode(request, email.toLowerCase(), before);
    await shot(a, 'register-code');
    await typeInto(a, '.register__code', ` ${code.toLowerCase()} `);
    await a.locator('.register__confirm').click();
    await expect(a).toHaveURL(/\/onboarding\/welcome$/, { timeout: 60_000 });
    expect(await stored(a, 'stored_account_username')).toBe(name);
    const publicKey = JSON.parse((await stored(a, 'stored_account_public_key')) as string);
    expect(publicKey.e).toBe('AQAB');
    expect(Buffer.from(publicKey.n, 'base64url').length).toBe(512);
    expect((await serviceKeys(a)).private_key).toBe(await stored(a, 'stored_account_private_key'));
  });

  await test.step('onboarding walks eight pages to the timeline', async () => {
    await shot(a, 'onboarding-welcome');
    await a.locator('.onb__start').click();
    const pages = [
      ['did', 'Digital ID'],
      ['notifications', 'Notifications'],
      ['tags', 'Tags'],
      ['events', 'Events'],
      ['chats', 'Chats'],
      ['blogs', 'Blogs'],
    ];
    for (const [i, [name, title]] of pages.entries()) {
      await expect(a).toHaveURL(new RegExp(`/onboarding/${name}$`));
      // the entering page is the last of the outlet
      const shown = a.locator('ion-router-outlet > .ion-page').last();
      await expect(shown.locator('.onb__title')).toHaveText(title!);
      await expect(shown.locator('.onb__dot')).toHaveCount(8);
      await expect(shown.locator('.onb__dot').nth(i + 1)).toHaveClass(/onb__dot--active/);
      await shot(a, `onboarding-${name}`);
      await shown.locator('.onb__next').click();
    }
    await expect(a).toHaveURL(/\/onboarding\/congratulations$/);
    await shot(a, 'onboarding-congratulations');
    await a.locator('.onb__finish').click();
    await expect(a).toHaveURL(/\/timeline$/);
    expect(await stored(a, 'stored_account_finished_onboarding')).toBe(true);
  });

  const privateKey = (await stored(a, 'stored_account_private_key')) as string;
  const publicKey = (await stored(a, 'stored_account_public_key')) as string;

  await test.step('log out, then log in by e-mail code: keys come back from the service', async () => {
    await a.goto('/out');
    await a.locator('.out__button').click();
    await afterFirstStartReload(a);
    expect(await stored(a, 'stored_account_private_key')).toBeUndefined();
    await typeInto(a, '.login__address', '+123456789');
    await a.locator('.login__send').click();
    await expect(a.locator('ion-toast.auth-toast--error')).toContainText('Enter your e-mail or phone number.');
    await typeInto(a, '.login__address', email);
    const before = (await outbox(request)).length;
    await a.locator('.login__send').click();
    await expect(a.locator('.login__code')).toBeVisible();
    await expect(a.locator('.login__resend')).toContainText(/Resend code \(\d+s\)/);
    const code = await nextCode(request, email.toLowerCase(), before);
    await typeInto(a, '.login__code', 'ZZZZZZ');
    await a.locator('.login__login').click();
    await expect(a.locator('ion-toast.auth-toast--error').last()).toContainText('Incorrect validation code.');
    await shot(a, 'login-code');
    await typeInto(a, '.login__code', code);
    await a.locator('.login__logo').dblclick(); // safe login: no visible control
    await a.locator('.login__login').click();
    // onboarding was finished, so the login ends on the timeline
    await expect(a).toHaveURL(/\/timeline$/, { timeout: 60_000 });
    expect(await stored(a, 'stored_account_private_key')).toBe(privateKey);
    expect(await stored(a, 'stored_account_public_key')).toBe(publicKey);
    expect(await stored(a, 'stored_account_is_safe_login')).toBe(true);
  });

  const b = await freshLoginPage(browser);

  await test.step('a second device logs in by a QR code approved from the first', async () => {
    await b.locator('.login__qr').click();
    const canvas = b.locator('.login__qr-code');
    await expect(canvas).toHaveAttribute('data-qr-text', /^[^$]+\$[^$]+_web_[^$]+\$\d+_/);
    await expect(b.locator('.login__qr-sheet')).toContainText('Login with QR code');
    await expect(canvas).toHaveAttribute('data-drawn', 'true');
    await shot(b, 'login-qr');
    const png = await canvas.evaluate((c: HTMLCanvasElement) => c.toDataURL('image/png'));
    await a.goto('/scan-qr');
    await expect(a.locator('.scan__choose')).toBeVisible();
    await shot(a, 'scan-qr');
    await a.locator('.scan__file').setInputFiles({
      name: 'login-qr.png',
      mimeType: 'image/png',
      buffer: Buffer.from(png.split(',')[1]!, 'base64'),
    });
    await expect(a.locator('ion-alert')).toContainText('Login request was successful.');
    await shot(a, 'scan-qr-success');
    await a.locator('ion-alert button', { hasText: 'OK' }).click();
    await expect(b).toHaveURL(/\/timeline$/, { timeout: 30_000 });
    expect(await stored(b, 'stored_account_username')).toBe(name);
    // the QR path fetches no keys
    expect(await stored(b, 'stored_account_private_key')).toBeUndefined();
  });

  let backupPath = '';
  await test.step('key page: download the backup, withdraw the service copy', async () => {
    await a.goto('/account/key-backup-management');
    await expect(a.locator('.keys__public')).toContainText('Successfully functioning. Last update: ');
    await shot(a, 'key-page');
    const [download] = await Promise.all([a.waitForEvent('download'), a.locator('.keys__download').click()]);
    expect(download.suggestedFilename()).toBe('private_key.txt');
    expect(readFileSync(await download.path(), 'utf8')).toBe(privateKey);

    const [offDownload] = await Promise.all([a.waitForEvent('download'), a.locator('.keys__toggle').click()]);
    backupPath = await offDownload.path();
    expect(JSON.parse(readFileSync(backupPath, 'utf8'))).toEqual(JSON.parse(privateKey));
    expect(await stored(a, 'stored_account_store_key_backup_on_server')).toBe(false);
    await expect.poll(async () => (await serviceKeys(a)).private_key ?? null).toBeNull();
  });

  await test.step('the second device restores the backup file; the first turns the service copy on again', async () => {
    await b.goto('/account/key-backup-management');
    await expect(b.locator('.keys__restore')).toBeVisible();
    await expect(b.locator('.keys__private')).toContainText('Not generated, somethings went wrong.');
    await shot(b, 'key-page-restore');
    await b.locator('.keys__file').setInputFiles(backupPath);
    await expect(b.locator('.keys__download')).toBeVisible();
    expect(await stored(b, 'stored_account_private_key')).toBe(privateKey);

    await expect(a.locator('.keys__toggle')).not.toHaveClass(/toggle-checked/);
    await a.locator('.keys__toggle').click();
    await expect.poll(async () => (await serviceKeys(a)).private_key ?? null).toBe(privateKey);
    expect(await stored(a, 'stored_account_store_key_backup_on_server')).toBe(true);
  });

  await test.step('rotation replaces the pair here and at the service', async () => {
    await a.reload();
    await expect(a.locator('.keys__rotate')).toBeEnabled();
    await a.locator('.keys__rotate').click();
    await expect.poll(() => stored(a, 'stored_account_public_key'), { timeout: 30_000 }).not.toBe(publicKey);
    const rotated = (await stored(a, 'stored_account_public_key')) as string;
    expect((await serviceKeys(a)).public_key).toBe(rotated);
    expect(await stored(a, 'stored_account_private_key')).not.toBe(privateKey);
  });

  await test.step('a counters frame refreshes the shared record', async () => {
    await a.goto('/timeline');
    await expect.poll(() => stored(a, 'stored_account_counters')).toBeTruthy();
    expect(await stored(a, 'stored_account_has_inapp_notifications')).toBe(false);
    // The next refresh reports notifications; only a frame makes the client fetch before 10 s.
    await a.route('**/counters/v1/get/all/', async (route) => {
      const answer = await route.fetch();
      const record = { ...(await answer.json()), notifications: 4 };
      await route.fulfill({ response: answer, json: record });
    });
    const token = (await stored(a, 'stored_account_access_token')) as string;
    await a.evaluate(
      async ({ api, token }) => {
        await fetch(`${api}/counters/v1/sync/`, { headers: { Authorization: `Bearer ${token}` } });
      },
      { api: API, token },
    );
    await expect.poll(() => stored(a, 'stored_account_has_inapp_notifications'), { timeout: 9_000 }).toBe(true); // below the 10 s refresh
    // A refresh still being answered through the route must finish before the page closes.
    await a.unrouteAll({ behavior: 'wait' });
  });

  await a.context().close();
  await b.context().close();
});

/** A one-frame Y4M clip (the fake camera's format) of an RGBA picture, 4:2:0. */
function y4mOf(rgba: number[], width: number, height: number): Buffer {
  const y = Buffer.alloc(width * height);
  const cw = width / 2;
  const ch = height / 2;
  const u = Buffer.alloc(cw * ch);
  const v = Buffer.alloc(cw * ch);
  for (let row = 0; row < height; row++) {
    for (let col = 0; col < width; col++) {
      const i = (row * width + col) * 4;
      const [r, g, b] = [rgba[i]!, rgba[i + 1]!, rgba[i + 2]!];
      y[row * width + col] = Math.round(0.299 * r + 0.587 * g + 0.114 * b);
      if (row % 2 === 0 && col % 2 === 0) {
        const c = (row / 2) * cw + col / 2;
        u[c] = Math.round(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
        v[c] = Math.round(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
      }
    }
  }
  const header = Buffer.from(`YUV4MPEG2 W${width} H${height} F10:1 Ip A1:1 C420jpeg\nFRAME\n`);
  return Buffer.concat([header, y, u, v]);
}

test('a signed-in device approves a QR login through its camera', async ({ browser, request }, testInfo) => {
  // An account made directly at the service.
  const post = async (path: string, data: unknown) => (await request.post(`${API}${path}`, { data })).json();
  const email = `camera.${Date.now()}@example.com`;
  const before = (await outbox(request)).length;
  const { verify_id } = await post('/auth/v1/register/', { username: `camera${Date.now()}`, main_email: email });
  const tokens = await post('/auth/v1/register/confirm/', {
    verify_id,
    verify_token: await nextCode(request, email, before),
    session: 'camera test',
    device_id: 'camera-test',
  });

  const waiting = await freshLoginPage(browser);
  await waiting.locator('.login__qr').click();
  const canvas = waiting.locator('.login__qr-code');
  await expect(canvas).toHaveAttribute('data-drawn', 'true');
  // The code on a white field, as a camera would see it held up.
  const frame = await canvas.evaluate((c: HTMLCanvasElement) => {
    const out = document.createElement('canvas');
    out.width = 480;
    out.height = 480;
    const ctx = out.getContext('2d')!;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, 480, 480);
    ctx.drawImage(c, 68, 68, 345, 345);
    return Array.from(ctx.getImageData(0, 0, 480, 480).data);
  });
  const clip = testInfo.outputPath('camera.y4m');
  const { writeFileSync } = await import('node:fs');
  writeFileSync(clip, y4mOf(frame, 480, 480));

  const { chromium } = await import('@playwright/test');
  const cameraBrowser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-video-capture=${clip}`],
  });
  try {
    const context = await cameraBrowser.newContext({ baseURL: 'http://127.0.0.1:8000', permissions: ['camera'] });
    const scanner = await context.newPage();
    await scanner.goto('/');
    await afterFirstStartReload(scanner);
    await scanner.evaluate(async (t) => {
      const account = window.__quorbitTest.storedAccount;
      await account.set('stored_account_access_token', t.access);
      await account.set('stored_account_refresh_token', t.refresh);
      await account.set('stored_account_enterprise_token', t.enterprise_token);
    }, tokens);
    await scanner.goto('/scan-qr');
    await expect(scanner.locator('.scan__text')).toContainText('Point the camera at the QR code');
    await expect(scanner.locator('ion-alert')).toContainText('Login request was successful.', { timeout: 20_000 });
    await expect(waiting).toHaveURL(/\/timeline$/, { timeout: 30_000 });
  } finally {
    await cameraBrowser.close();
    await waiting.context().close();
  }
});

test('the registration code is resent after the countdown, the new code confirms, skipping the tour leaves it unfinished', async ({ browser, request }) => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto('/register');
  await afterFirstStartReload(page, 'register');
  // The countdown runs on a clock the test moves.
  await page.clock.install();
  await page.reload();
  await expect(page.locator('.register__send')).toBeVisible();
  const email = `resend.${Date.now()}@example.com`;
  await typeInto(page, '.register__username', `resend${Date.now()}`);
  await typeInto(page, '.register__address', email);
  let before = (await outbox(request)).length;
  await page.locator('.register__send').click();
  const first = await nextCode(request, email, before);
  const resend = page.locator('.register__resend');
  await expect(resend).toContainText('(90s)');
  await expect(resend).toHaveAttribute('disabled', '');
  await page.clock.runFor('01:31');
  await expect(resend).toHaveText('Resend code');
  before = (await outbox(request)).length;
  await resend.click();
  const second = await nextCode(request, email, before);
  await expect(resend).toContainText('(90s)');
  // the first verification is over: only the new one confirms
  await typeInto(page, '.register__code', first);
  await page.locator('.register__confirm').click();
  await expect(page.locator('ion-toast.auth-toast--error')).toContainText(/Invalid code|Incorrect validation code/);
  await typeInto(page, '.register__code', second);
  await page.locator('.register__confirm').click();
  await expect(page).toHaveURL(/\/onboarding\/welcome$/, { timeout: 60_000 });
  // Skipping the tour leaves onboarding unfinished, so it is offered again later.
  await page.locator('.onb__skip').click();
  await expect(page).toHaveURL(/\/timeline$/);
  expect(await stored(page, 'stored_account_finished_onboarding')).toBe(false);
  await context.close();
});
