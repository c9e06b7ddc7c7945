import { test, expect, type Page } from '@playwright/test';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { bubble, openChat, send, sheetButton } from './support/conversation';
import { api, createSecureChat, signedInUser, type SignedInUser } from './support/session';

/**
 * Two users in one secure chat against the local service: live delivery of decrypted messages
 * with nothing readable left in the service's database, quoting, replying, editing with its
 * history, deleting, forwarding, the checker's gate, the read position on reopening, and the
 * service refusing bad input.
 */

test.describe.configure({ timeout: 300_000 });

const DATA_DIR = process.env.E2E_DATA_DIR ?? 'build/e2e-data';
const alertButton = (page: Page, text: string) => page.locator('ion-alert button', { hasText: text });


/** Every byte the service has written to its database files, as text. */
function databaseBytes(): string {
  return readdirSync(DATA_DIR)
    .filter((name) => name.startsWith('quorbit.sqlite3'))
    .map((name) => readFileSync(join(DATA_DIR, name)).toString('latin1'))
    .join('\n');
}

async function messageMenu(page: Page, text: string, item: string): Promise<void> {
  await bubble(page, text).locator('.message-item__more').click();
  await sheetButton(page, item).click();
}

test('a secure conversation: live and decrypted for the other member, never readable by the service; quote, reply, edit, delete and forward', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'cann');
  const bob = await signedInUser(browser, request, 'cbob');
  const a = ann.page;
  const b = bob.page;
  const chatId = await createSecureChat(a, bob.username);
  const first = `Meet at the harbour ${Date.now().toString(36)}`;

  await test.step('ann writes; bob, with the chat open, sees it decrypted without reloading', async () => {
    await openChat(b, chatId);
    await openChat(a, chatId);
    await send(a, first);
    await expect(bubble(b, first)).toBeVisible();
    expect(databaseBytes()).not.toContain(first);
    const history = await api<{ data: { message_id: number; content: Record<string, unknown> }[] }>(request, bob, 'get', `/messages/v1/${chatId}/all/`);
    expect(history.body.data.map((message) => Object.keys(message.content))).toContainEqual(['encrypt_data']);
    // Bob's open chat reports what he has read (a second after it shows).
    const newest = history.body.data.at(-1)!.message_id;
    await expect.poll(async () => (await api<{ additional_data: { last_message_id?: number } }>(request, bob, 'get', `/chats/v1/chat/${chatId}/`)).body.additional_data.last_message_id).toBe(newest);
  });

  const second = `Bring the map ${Date.now().toString(36)}`;
  await test.step('while bob is on his chat list, a new message shows as unread with its preview', async () => {
    await b.goto('/chats');
    await send(a, second);
    const row = b.locator(`.chat-row[data-chat-id="${chatId}"]`);
    await expect(row).toContainText(second);
    await expect(row.locator('.chat-row__unread')).toHaveText('1');
    expect(databaseBytes()).not.toContain(second);
  });

  const reply = `Sure, at noon ${Date.now().toString(36)}`;
  await test.step('bob quotes ann and replies; ann sees the quote', async () => {
    await openChat(b, chatId);
    await messageMenu(b, first, 'Quote message');
    await expect(b.locator('.composer__quote')).toContainText(`@${ann.username}`);
    await send(b, reply);
    await expect(bubble(a, reply).locator('.quote-block')).toContainText(first);
  });

  const edited = `Meet at the lighthouse ${Date.now().toString(36)}`;
  await test.step('ann edits her message; bob sees "Edited" and the earlier text in its history', async () => {
    await messageMenu(a, first, 'Edit message');
    await expect(a.locator('.composer__editing')).toBeVisible();
    const input = a.locator('.rich-editor__input');
    await input.press('ControlOrMeta+a');
    await input.pressSequentially(edited);
    await input.press('Enter');
    await expect(a.locator('.composer__editing')).toHaveCount(0);
    const shown = bubble(b, edited);
    await expect(shown.locator('.message-item__edited')).toBeVisible();
    await shown.locator('.message-item__edited').click();
    await expect(b.locator('.edit-history__entry')).toContainText(first);
    await b.locator('.edit-history__close').click();
    expect(databaseBytes()).not.toContain(edited);
  });

  await test.step('ann deletes her second message; both see "Deleted message"', async () => {
    await messageMenu(a, second, 'Delete message');
    await alertButton(a, 'Confirm').click();
    for (const page of [a, b]) await expect(page.locator('.message-item__deleted')).toBeVisible();
  });

  await test.step('ann forwards bob\'s reply into her saved messages; it links back to the original', async () => {
    await messageMenu(a, reply, 'Forward message');
    const target = a.locator('.forward-sheet__chat', { hasText: 'Saved Messages' });
    await target.locator('.forward-sheet__forward').click();
    await expect(a.locator('.forward-sheet')).toHaveCount(0);
    const chats = await api<{ chat_id: string; chat_name: string }[]>(request, ann, 'get', '/chats/v1/all-available-chats/');
    const saved = chats.body.find((chat) => chat.chat_name === 'qx_sm_title')!;
    await openChat(a, saved.chat_id);
    const forward = a.locator('.message-item__forward');
    await expect(forward).toContainText(reply);
    await expect(forward.locator('a')).toHaveAttribute('href', new RegExp(`/chats/chat/${chatId}#\\d+$`));
  });

  await a.context().close();
  await b.context().close();
});

test('the checker blocks a denied text; reopening shows the unread divider and reads only forwards', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'rann');
  const bob = await signedInUser(browser, request, 'rbob');
  const a = ann.page;
  const b = bob.page;
  const chatId = await createSecureChat(a, bob.username);
  await openChat(a, chatId);

  await test.step('a denied text cannot be sent, a clean one can', async () => {
    const input = a.locator('.rich-editor__input');
    await input.click();
    await input.pressSequentially('you are such a PUSSY');
    await expect(a.locator('.composer__send')).toHaveClass(/button-disabled/);
    await input.press('Enter');
    await input.press('ControlOrMeta+a');
    await input.press('Backspace');
    await send(a, 'Are we still meeting tomorrow?');
    const history = await api<{ data: unknown[] }>(request, ann, 'get', `/messages/v1/${chatId}/all/`);
    // the chat's own action line and the clean message
    expect(history.body.data.length).toBe(2);
  });

  await test.step('bob reads, ann writes three more; bob reopens at his read position with the divider', async () => {
    const reports: number[] = [];
    b.on('request', (sent) => {
      if (sent.method() === 'PATCH' && sent.url().includes('/last-read/')) reports.push((sent.postDataJSON() as { last_message_read: number }).last_message_read);
    });
    await openChat(b, chatId);
    await expect(bubble(b, 'Are we still meeting tomorrow?')).toBeVisible();
    await expect.poll(() => reports.length).toBeGreaterThan(0);
    await b.goto('/chats');
    for (const text of ['one more', 'two more', 'three more']) await send(a, text);
    await openChat(b, chatId);
    await expect(b.locator('.message-item__divider')).toHaveText('Unviewed activity (3)');
    await expect(b.locator('.message-item__divider')).toBeInViewport();
    await expect(bubble(b, 'three more')).toBeVisible();
    await b.locator('.conversation__list').evaluate((list) => list.scrollTo(0, list.scrollHeight));
    await expect.poll(() => reports.length, { timeout: 20_000 }).toBeGreaterThan(1);
    await b.locator('.conversation__list').evaluate((list) => list.scrollTo(0, 0));
    await b.waitForTimeout(1500);
    for (let index = 1; index < reports.length; index += 1) expect(reports[index]).toBeGreaterThan(reports[index - 1]!);
  });

  await a.context().close();
  await b.context().close();
});

test('bad input is refused clearly and nothing is stored half-way', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'xann');
  const bob = await signedInUser(browser, request, 'xbob');
  const eve = await signedInUser(browser, request, 'xeve');
  const created = await api<{ chat_id: string }>(request, ann, 'post', '/chats/v1/chat/create/', {
    chat_name: 'Plain', chat_description: '', chat_avatar: '', participants: [bob.username], is_public: false,
  });
  expect(created.status, JSON.stringify(created.body)).toBeLessThan(300);
  const chatId = String(created.body.chat_id);
  const posted = await api<{ message_id: number }>(request, ann, 'post', `/messages/v1/message/${chatId}/create/`, { content: { text: 'hello' } });
  expect(posted.status).toBeLessThan(300);
  const count = async () => (await api<{ data: unknown[] }>(request, ann, 'get', `/messages/v1/${chatId}/all/`)).body.data.length;
  const before = await count();

  const cases: [string, SignedInUser, 'post' | 'patch', string, unknown, number][] = [
    // a personal chat is not even shown to non-members
    ['a message into a chat one is not a member of', eve, 'post', `/messages/v1/message/${chatId}/create/`, { content: { text: 'hi' } }, 404],
    ['an update of someone else\'s message', bob, 'patch', `/messages/v1/${chatId}/message/${posted.body.message_id}/update/`, { content: { text: 'mine now' } }, 403],
    ['content that is not an object', ann, 'post', `/messages/v1/message/${chatId}/create/`, { content: 'text' }, 400],
    ['a text over the size limit', ann, 'post', `/messages/v1/message/${chatId}/create/`, { content: { text: 'x'.repeat(300_000) } }, 400],
  ];
  for (const [name, user, method, path, body, status] of cases) {
    const answer = await api<{ detail?: string }>(request, user, method, path, body);
    expect(answer.status, name).toBe(status);
    expect(answer.body?.detail ?? JSON.stringify(answer.body), name).toBeTruthy();
  }
  expect(await count()).toBe(before);
  const long = await api(request, ann, 'post', `/messages/v1/message/${chatId}/create/`, { content: { text: 'y'.repeat(100_000) } });
  expect(long.status).toBeLessThan(300);
  expect(await count()).toBe(before + 1);
  const one = await api<{ content: { text: string } }>(request, bob, 'get', `/messages/v1/${chatId}/all/`);
  expect(JSON.stringify(one.body)).toContain('y'.repeat(100_000));

  for (const user of [ann, bob, eve]) await user.page.context().close();
});
