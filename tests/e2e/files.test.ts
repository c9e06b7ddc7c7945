import { test, expect, type APIRequestContext, type Page } from '@playwright/test';
import { MAIN_SERVICE, api, shot, signedInUser, stored, type SignedInUser } from './support/session';

/**
 * Personal files and camera photos against the local service: a batch upload into the
 * distributed store, deleting, recovering and destroying a file with nobody else ever seeing it;
 * and a photo from Chromium's fake camera, turned in the image editor and sent into a chat.
 */

test.describe.configure({ timeout: 300_000 });

const sheetItem = (page: Page, cssClass: string) => page.locator(`ion-action-sheet .${cssClass}`);
const confirm = (page: Page) => page.locator('ion-alert button', { hasText: 'Confirm' }).click();
const row = (page: Page, name: string) => page.locator('.file-row', { has: page.locator('.file-row__name', { hasText: name }) });

async function makePremium(request: APIRequestContext, user: SignedInUser): Promise<void> {
  const answer = await request.post(`${MAIN_SERVICE.origin}/dev/premium/${user.username}/`);
  expect(answer.ok()).toBe(true);
}

/** The names a user's store lists, straight from the service. */
async function storeNames(request: APIRequestContext, user: SignedInUser, path: string): Promise<string[]> {
  const answer = await request.get(`${MAIN_SERVICE.origin}${path}`, { headers: { Authorization: `Bearer ${await user.token()}` } });
  expect(answer.ok()).toBe(true);
  return ((await answer.json()) as { filename: string }[]).map((file) => file.filename);
}

/** The files screen of a premium account, once the account data says so. */
async function openFiles(page: Page): Promise<void> {
  await page.goto('/account/files');
  await expect.poll(() => stored(page, 'stored_account_is_premium'), { timeout: 30_000 }).toBe(true);
  await page.reload();
  await expect(page.locator('.files__tab--DFS')).toBeVisible({ timeout: 30_000 });
}

async function rowMenu(page: Page, name: string, item: string): Promise<void> {
  await row(page, name).locator('.file-row__more').click();
  await sheetItem(page, item).click();
}

test('files uploaded in a batch are listed, deleted, recovered and destroyed, and nobody else sees them', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'fann');
  const bob = await signedInUser(browser, request, 'fbob');
  await makePremium(request, ann);
  await makePremium(request, bob);
  const a = ann.page;
  const suffix = Date.now().toString(36);
  const [first, second] = [`plan-${suffix}.txt`, `notes-${suffix}.txt`];

  await test.step('ann uploads two files in one batch to the distributed store and sees both listed', async () => {
    await openFiles(a);
    await a.locator('.files__tab--DFS').click();
    await a.locator('.files__menu').click();
    const chooser = a.waitForEvent('filechooser');
    await sheetItem(a, 'files-menu__upload').click();
    await (await chooser).setFiles([
      { name: first, mimeType: 'text/plain', buffer: Buffer.from('the plan') },
      { name: second, mimeType: 'text/plain', buffer: Buffer.from('some notes, longer') },
    ]);
    await expect(a.locator('.files__selected')).toHaveCount(2);
    await expect(a.locator('.files__upload')).toHaveText(/Upload to DFS/);
    await a.locator('.files__upload').click();
    for (const name of [first, second]) await expect(row(a, name)).toHaveAttribute('data-store', 'DFS');
    await expect(row(a, second)).toContainText('18.000 bytes / Expires: ∞');
    expect((await storeNames(request, ann, '/api-dfs/v1/files/uploaded')).sort()).toEqual([second, first].sort());
    await shot(a, 'files-list');
  });

  await test.step('ann deletes one; it waits among the deleted files and comes back on "Recover"', async () => {
    await rowMenu(a, first, 'file-menu__delete');
    await confirm(a);
    await expect(row(a, first)).toHaveCount(0);
    await a.locator('.files__menu').click();
    await sheetItem(a, 'files-menu__deleted').click();
    const deleted = a.locator('.deleted-row', { hasText: first });
    await expect(deleted).toBeVisible();
    await deleted.locator('.deleted-row__recover').click();
    await expect(deleted).toHaveCount(0);
    await expect(row(a, first)).toBeVisible();
    await a.locator('.files__deleted-close').click();
    expect(await storeNames(request, ann, '/api-dfs/v1/files/deleted')).toEqual([]);
  });

  await test.step('ann deletes it again and destroys it: it is gone for good', async () => {
    await rowMenu(a, first, 'file-menu__delete');
    await confirm(a);
    await a.locator('.files__menu').click();
    await sheetItem(a, 'files-menu__deleted').click();
    const deleted = a.locator('.deleted-row', { hasText: first });
    await deleted.locator('.deleted-row__destroy').click();
    await confirm(a);
    await expect(deleted).toHaveCount(0);
    await a.locator('.files__deleted-close').click();
    await expect(row(a, first)).toHaveCount(0);
    expect(await storeNames(request, ann, '/api-dfs/v1/files/deleted')).toEqual([]);
    expect(await storeNames(request, ann, '/api-dfs/v1/files/uploaded')).toEqual([second]);
    // Reloading asks the service again: only the kept file is there.
    await a.reload();
    await expect(row(a, second)).toBeVisible({ timeout: 30_000 });
    await expect(row(a, first)).toHaveCount(0);
  });

  await test.step('bob, premium too, sees none of ann\'s files on either store', async () => {
    const b = bob.page;
    await openFiles(b);
    await expect(b.locator('.empty-state')).toBeVisible();
    await expect(b.locator('.file-row')).toHaveCount(0);
    for (const path of ['/api-dfs/v1/files/uploaded', '/api-dfs/v1/files/deleted', '/api-sfs/v1/files/uploaded']) {
      expect(await storeNames(request, bob, path)).toEqual([]);
    }
  });

  await ann.page.context().close();
  await bob.page.context().close();
});

test('a photo from the camera is attached, turned in the editor, sent and shown in the chat', async ({ browser, request }) => {
  const cam = await signedInUser(browser, request, 'fcam');
  const page = cam.page;
  const chats = await api<{ chat_id: string; chat_name: string }[]>(request, cam, 'get', '/chats/v1/all-available-chats/');
  const saved = chats.body.find((chat) => chat.chat_name === 'qx_sm_title')!;
  await page.goto(`/chats/chat/${saved.chat_id}`);
  await expect(page.locator('.rich-editor__input')).toBeVisible({ timeout: 30_000 });

  const preview = page.locator('.composer__attachment-image');
  await test.step('"Take a photo" opens the camera; the shutter adds the picture as an attachment', async () => {
    await page.locator('.composer__attach').click();
    await sheetItem(page, 'composer__take-photo').click();
    const shutter = page.locator('.camera-capture__shutter');
    await expect(shutter).toBeEnabled({ timeout: 30_000 });
    await shutter.click();
    await expect(preview).toHaveCount(1);
    await expect(page.locator('.composer__attachments-title')).toContainText('(1)');
  });

  const size = () => preview.evaluate((image: HTMLImageElement) => (image.complete ? [image.naturalWidth, image.naturalHeight] : [0, 0]));
  await test.step('clicking the picture opens the editor; a quarter turn replaces the preview with an upright one', async () => {
    await expect.poll(size).not.toEqual([0, 0]);
    const [width, height] = await size();
    expect(width).toBeGreaterThan(height!);
    const before = await preview.getAttribute('src');
    await preview.click();
    const rotate = page.locator('.image-editor__rotate-right');
    await expect(rotate).toBeEnabled({ timeout: 30_000 });
    await rotate.click();
    await shot(page, 'image-editor');
    await page.locator('.image-editor__apply').click();
    await expect(page.locator('.image-editor__apply')).toHaveCount(0);
    await expect(preview).not.toHaveAttribute('src', before!);
    await expect.poll(async () => { const [w, h] = await size(); return w! > 0 && h! > w!; }).toBe(true);
  });

  await test.step('sending posts the photo; the chat shows it from the storage service', async () => {
    await page.locator('.composer__send').dispatchEvent('mousedown');
    await expect(page.locator('.composer__attachments')).toHaveCount(0);
    const shown = page.locator('.media-slider__image');
    await expect(shown).toHaveAttribute('src', /\/api-sfs\//, { timeout: 60_000 });
    await expect.poll(() => shown.evaluate((image: HTMLImageElement) => image.complete && image.naturalWidth > 0)).toBe(true);
  });

  await page.context().close();
});
