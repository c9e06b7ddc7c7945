import { test, expect, type APIRequestContext, type Browser, type Locator, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { openChat } from './support/conversation';
import { join } from 'node:path';
import {
  API,
  api,
  freshLoginPage,
  nextCode,
  outbox,
  registeredUser,
  shot,
  signedInUser,
  typeInto,
  type SignedInUser,
} from './support/session';

/**
 * The screens around a chat against the local service: the gallery of what was sent, by kind and
 * by day; the statistics; and a background chosen on one device that only that device paints.
 */

test.describe.configure({ timeout: 300_000 });

const DATA_DIR = process.env.E2E_DATA_DIR ?? 'build/e2e-data';
const SERVED = 'http://127.0.0.1:8000';
const DAY = 86_400;

/** A statement on the service's database, for what no request can do (uploads made on an earlier day). */
function database(sql: string): void {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', join(DATA_DIR, 'quorbit.sqlite3'), sql]);
}

/** A message whose uploads finished, as the upload protocol completes it; yields its id. */
async function sendWithFiles(request: APIRequestContext, user: SignedInUser, chatId: string, text: string, files: { type: string; url: string }[]): Promise<number> {
  const media = files.map((file, index) => ({ id: `${index}`, type: file.type, url: file.url, status: 'upload' }));
  const created = await api<{ message_id: number }>(request, user, 'post', `/messages/v1/message/${chatId}/create/`, { content: { text, media: [] } });
  expect(created.status).toBe(200);
  const id = created.body.message_id;
  const updated = await api(request, user, 'patch', `/messages/v1/${chatId}/message/${id}/update/`, {
    content: { text, media },
    not_update: true,
    gallery_list: files.map((file) => ({ type: file.type, file: file.url })),
  });
  expect(updated.status).toBe(200);
  return id;
}

/** The same user on a second device: a fresh profile signed in by e-mail code. */
async function secondDevice(browser: Browser, request: APIRequestContext, email: string): Promise<Page> {
  const page = await freshLoginPage(browser);
  await typeInto(page, '.login__address', email);
  const before = (await outbox(request)).length;
  await page.locator('.login__send').click();
  await expect(page.locator('.login__code')).toBeVisible();
  await typeInto(page, '.login__code', await nextCode(request, email, before));
  await page.locator('.login__login').click();
  await expect(page).not.toHaveURL(/\/login$/, { timeout: 60_000 });
  return page;
}

/** Where an element is once the screen's entering animation has ended: the same box twice in a row. */
async function settledBox(element: Locator): Promise<{ x: number; y: number; width: number; height: number }> {
  let last = '';
  let box = await element.boundingBox();
  await expect
    .poll(async () => {
      box = await element.boundingBox();
      const now = JSON.stringify(box);
      const settled = box !== null && now === last;
      last = now;
      return settled;
    }, { intervals: [100] })
    .toBe(true);
  return box!;
}

test('the gallery shows what was sent by kind and day; a background chosen on one device paints only its conversation', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'gann');
  const ben = await registeredUser(request, 'gben');
  const a = ann.page;
  const created = await request.post(`${API}/chats/v1/chat/create/`, {
    headers: { Authorization: `Bearer ${await ann.token()}` },
    data: { chat_name: 'Trip', chat_description: '', chat_avatar: '', participants: [ben.username], is_public: false },
  });
  expect(created.ok()).toBe(true);
  const chatId = ((await created.json()) as { chat_id: string }).chat_id;

  await test.step('the gallery lists the images and files of the chat, grouped by the day they were sent', async () => {
    const older = await sendWithFiles(request, ann, chatId, 'Last trip', [
      { type: 'image', url: `${SERVED}/images/chats/saved_messages.svg` },
      { type: 'file', url: `${SERVED}/files/route-plan.pdf` },
    ]);
    await sendWithFiles(request, ann, chatId, 'This trip', [{ type: 'image', url: `${SERVED}/images/logo.png` }]);
    // The service stamps an upload when it completes; this one completed two days ago.
    database(`UPDATE message_gallery SET created_at = created_at - ${2 * DAY} WHERE message_id = ${older}`);

    await a.goto(`/chats/chat/${chatId}/gallery`);
    const days = a.locator('.chat-gallery__day');
    await expect(days).toHaveCount(2);
    await expect(days.nth(0).locator('.chat-gallery__heading')).toHaveText('Today');
    await expect(days.nth(0).locator('img')).toHaveAttribute('src', `${SERVED}/images/logo.png`);
    await expect(days.nth(1).locator('img')).toHaveAttribute('src', `${SERVED}/images/chats/saved_messages.svg`);
    await shot(a, 'chat-gallery');

    await a.locator('.chat-gallery__tab--files').click();
    await expect(days).toHaveCount(1);
    await expect(days.nth(0).locator('.chat-gallery__heading')).not.toHaveText(/Today|Yesterday/);
    await expect(a.locator('.chat-gallery__file')).toHaveText(['route-plan.pdf']);
    await a.locator('.chat-gallery__tab--videos').click();
    await expect(a.getByText('Nothing here yet')).toBeVisible();
  });

  await test.step('the statistics count the messages and participants', async () => {
    await a.goto(`/chats/chat/${chatId}/statistic`);
    await expect(a.locator('.chat-statistics__messages')).toHaveText('2');
    await expect(a.locator('.chat-statistics__participants')).toHaveText('2');
    await expect(a.locator('.chat-statistics__age')).toHaveText('0/0/0 days/months/years');
    await expect(a.locator('.chat-statistics__chart canvas')).toBeVisible();
    await shot(a, 'chat-statistics');
  });

  const background = 'https://backgrounds.example/sea.jpg';
  await test.step('an owned background chosen on this device paints the conversation', async () => {
    database(
      `INSERT INTO digital_products (creator_id, name, type, is_free, file, status, created_at) SELECT id, 'Sea', 0, 1, '${background}', 1, 0 FROM users WHERE username = '${ben.username}';` +
        `INSERT INTO product_owners (product_id, user_id, acquired_at) SELECT last_insert_rowid(), id, 0 FROM users WHERE username = '${ann.username}';`,
    );
    await openChat(a, chatId);
    await expect(a.locator('.conversation__list')).not.toHaveAttribute('style', /background/);
    await a.goto(`/chats/chat/${chatId}/customization`);
    const item = a.locator('.chat-customization__image', { hasText: 'Sea' });
    await expect(item).toBeVisible();
    await expect(a.locator('.chat-customization__apply')).toHaveClass(/button-disabled/);
    await item.locator('ion-checkbox').click();
    await a.locator('.chat-customization__apply').click();
    await expect(item).toContainText('(active)');
    await shot(a, 'chat-customization');
    await openChat(a, chatId);
    await expect(a.locator('.conversation__list')).toHaveAttribute('style', /background-image: url\("https:\/\/backgrounds\.example\/sea\.jpg"\)/);
  });

  await test.step('the same user on another device sees the conversation without it', async () => {
    const other = await secondDevice(browser, request, ann.email);
    await openChat(other, chatId);
    await expect(other.locator('.message-item', { hasText: 'This trip' })).toBeVisible();
    await expect(other.locator('.conversation__list')).not.toHaveAttribute('style', /background/);
    await other.context().close();
  });

  await test.step('a colour picked instead replaces the image; reset leaves no background', async () => {
    // Reached from the conversation's menu, so that going back returns to the same conversation view.
    await a.locator('.conversation__menu').click();
    await a.locator('ion-action-sheet button', { hasText: 'Chat customization' }).click();
    await expect(a).toHaveURL(/\/customization$/);
    const area = a.locator('.chat-customization__picker .cp-picker-wrap');
    await expect(area).toBeVisible();
    // The screen slides in from the side; a box read mid-way puts the click outside the picker.
    const box = await settledBox(area);
    await a.mouse.click(box.x + box.width * 0.8, box.y + box.height * 0.3);
    await expect(a.locator('.chat-customization__preview')).toHaveAttribute('style', /background/);
    // Picking a colour drops the chosen image; the image stays active until the colour is applied.
    await expect(a.locator('.chat-customization__image', { hasText: 'Sea' }).locator('ion-checkbox')).not.toHaveClass(/checkbox-checked/);
    await shot(a, 'chat-customization-colour');
    await a.locator('.chat-customization__apply').click();
    await a.locator('.chat-customization ion-back-button').click();
    await expect(a).toHaveURL(new RegExp(`/chats/chat/${chatId}$`));
    await expect(a.locator('.conversation__list')).toHaveAttribute('style', /background: [^;]*gradient/);
    await settledBox(a.locator('.conversation__list'));
    await shot(a, 'conversation-background-colour');

    await a.goto(`/chats/chat/${chatId}/customization`);
    await a.locator('.chat-customization__reset').click();
    await openChat(a, chatId);
    await expect(a.locator('.conversation__list')).not.toHaveAttribute('style', /background/);
  });
});
