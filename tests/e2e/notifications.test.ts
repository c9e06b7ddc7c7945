import { test, expect, type APIRequestContext, type Page } from '@playwright/test';
import { openChat, send as sendMessage } from './support/conversation';
import { API, MAIN_SERVICE, createSecureChat, registeredUser, shot, signedInUser, type SignedInUser } from './support/session';
import { startOwnService } from './support/ownService';

/**
 * The application's frame around the inbox: an invitation reaching the invitee's menus and
 * notifications screen and answered there, the notice of a newer service version, and feedback
 * that arrives at the service.
 */

test.describe.configure({ timeout: 300_000 });

const sheetButton = (page: Page, text: string) => page.locator('ion-action-sheet button', { hasText: text });
// The screen in front: screens left behind stay in the document, hidden, with menus of their own.
const menuBadge = (page: Page) => page.locator('.bottom-menu__item--menu .bottom-menu__badge:visible');
const chatsBadge = (page: Page) => page.locator('.bottom-menu__item--chats .bottom-menu__badge:visible');

async function api<T = unknown>(request: APIRequestContext, token: string, method: 'get' | 'post' | 'delete', path: string, data?: unknown) {
  const answer = await request[method](`${API}${path}`, { headers: { Authorization: `Bearer ${token}` }, data });
  return { status: answer.status(), body: (await answer.json().catch(() => null)) as T };
}

interface Notification {
  type: string;
  chat_invite?: { chat_id: string };
}
interface ChatRecord {
  additional_data: { is_subscribed?: boolean; most_recent_message?: { content?: { action?: string } } | null };
}

test('a message from ann shows on bob\'s chats badge without a reload; opening the chat clears it', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'man');
  const bob = await signedInUser(browser, request, 'mbo');
  const a = ann.page;
  const b = bob.page;
  const chatId = await createSecureChat(a, bob.username);
  const unreadOf = (user: SignedInUser) => async () => (await api<{ chats: number }>(request, await user.token(), 'get', '/counters/v1/get/all/')).body.chats;
  // Bob has seen the chat's start, so nothing in it is unread yet.
  await openChat(b, chatId);
  await expect.poll(unreadOf(bob)).toBe(0);
  await b.goto('/chats');
  await expect(b.locator('.chats-screen')).toBeVisible();
  await expect(chatsBadge(b)).toHaveCount(0);

  const text = `Are you coming ${Date.now().toString(36)}`;
  await openChat(a, chatId);
  await sendMessage(a, text);
  await expect(chatsBadge(b)).toHaveText('1');

  await b.locator(`.chat-row[data-chat-id="${chatId}"]`).click();
  await expect(b.locator('.message-item', { hasText: text })).toBeVisible();
  // The open chat reports what was read a moment after showing it.
  await expect.poll(unreadOf(bob)).toBe(0);
  await b.goBack();
  await expect(b.locator('.chats-screen')).toBeVisible();
  await expect(chatsBadge(b)).toHaveCount(0);
  await a.context().close();
  await b.context().close();
});

test('an invitation reaches the invitee\'s menus and inbox; he rejects one and accepts the other from there', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'nan');
  const bob = await signedInUser(browser, request, 'nbo');
  const cy = await registeredUser(request, 'ncy');
  const b = bob.page;
  const annToken = await ann.token();
  const stamp = Date.now().toString(36);

  await b.goto('/chats');
  await expect(b.locator('.chats-screen')).toBeVisible();
  await expect(menuBadge(b)).toHaveCount(0);

  const created = async (body: object) => (await api<{ chat_id: string }>(request, annToken, 'post', '/chats/v1/chat/create/', body)).body.chat_id;
  const trip = await created({ chat_name: `Trip ${stamp}`, chat_description: '', chat_avatar: '', participants: [cy.username], is_public: false });
  const club = await created({ chat_name: `Club ${stamp}`, chat_description: 'Chess on Fridays', chat_avatar: '', participants: [], is_public: true });
  for (const chat of [trip, club]) {
    expect((await api(request, annToken, 'post', `/invites/v1/chat/${chat}/send/batch/`, { participants: [bob.username] })).status).toBe(200);
  }

  await test.step('his menu badge counts both without a reload, and the side menu leads to them', async () => {
    await expect(menuBadge(b)).toHaveText('2');
    await b.locator('.bottom-menu__item--menu').click();
    await expect(b.locator('.side-menu__item--notifications .side-menu__dot')).toBeVisible();
    await b.locator('.side-menu__item--notifications').click();
    await expect(b).toHaveURL(/\/notifications$/);
    for (const name of [`Trip ${stamp}`, `Club ${stamp}`]) {
      await expect(b.locator('.notification-row--chatInvite', { hasText: name })).toContainText('Invitation to chat');
    }
    await expect(b.locator('.chats-screen')).toBeHidden();
    await shot(b, 'notifications-invitations');
  });

  const tripRow = b.locator('.notification-row', { hasText: `Trip ${stamp}` });
  const clubRow = b.locator('.notification-row', { hasText: `Club ${stamp}` });

  await test.step('the personal chat stays closed until he accepts', async () => {
    await tripRow.click();
    await expect(b.locator('ion-alert.notifications__private')).toContainText('The content you want to access is private');
    await b.locator('ion-alert.notifications__private button', { hasText: 'Ok' }).click();
    await expect(b).toHaveURL(/\/notifications$/);
  });

  await test.step('rejecting removes the invitation and its row', async () => {
    await clubRow.locator('.notification-row__more').click();
    await expect(b.locator('ion-action-sheet')).toContainText('Actions for the chat invitation');
    await sheetButton(b, 'Reject').click();
    await expect(clubRow).toHaveCount(0);
    expect((await api<unknown[]>(request, annToken, 'get', `/invites/v1/chat/${club}/sent/`)).body).toEqual([]);
    await expect(menuBadge(b)).toHaveText('1');
  });

  await test.step('accepting lands him in the chat as a member, announced there, with nothing left to notify', async () => {
    await tripRow.locator('.notification-row__more').click();
    await sheetButton(b, 'Accept').click();
    await expect(b).toHaveURL(new RegExp(`/chats/chat/${trip}$`));
    const seenByAnn = await api<ChatRecord>(request, annToken, 'get', `/chats/v1/chat/${trip}/`);
    expect(seenByAnn.body.additional_data.most_recent_message?.content?.action).toBe('join_chat');
    const bobToken = await bob.token();
    expect((await api<ChatRecord>(request, bobToken, 'get', `/chats/v1/chat/${trip}/`)).body.additional_data.is_subscribed).toBe(true);
    expect((await api<Notification[]>(request, bobToken, 'get', '/notifications/v1/all/')).body).toEqual([]);
    await expect(menuBadge(b)).toHaveCount(0);
  });

  await ann.page.context().close();
  await b.context().close();
});

test('with the service at a newer version, both menus say so', async ({ browser, request }) => {
  const newer = await startOwnService(['--service-version', '2.10.99']);
  try {
    const answer = await request.get(`${newer.origin}/api-general/utils/v1/version/`);
    expect(((await answer.json()) as { version: string }).version).toBe('2.10.99');

    const dee = await signedInUser(browser, request, 'nde', newer);
    const page = dee.page;
    await page.goto('/about');
    await expect(page.locator('.about')).toBeVisible();
    // No notifications, one newer version.
    await expect(menuBadge(page)).toHaveText('1');
    await page.locator('.bottom-menu__item--menu').click();
    await expect(page.locator('.side-menu__item--about .side-menu__dot--version')).toBeVisible();
    await expect(page.locator('.side-menu__item--notifications .side-menu__dot')).toHaveCount(0);
    await page.context().close();
  } finally {
    await newer.stop();
  }
});

test('feedback from the feedback screen arrives at the service; an empty form sends nothing', async ({ browser, request }) => {
  const eve = await signedInUser(browser, request, 'nev');
  const page = eve.page;
  const received = async () =>
    ((await (await request.get(`${MAIN_SERVICE.origin}/dev/feedback/`)).json()) as { username: string; text: string }[]).filter((entry) => entry.username === eve.username);
  const toast = page.locator('ion-toast.feedback__toast');

  await page.goto('/feedback');
  await page.locator('.feedback__send').click();
  await expect(toast).toBeVisible();
  await expect(toast.locator('.toast-message')).toHaveText('');
  expect((await api(request, await eve.token(), 'post', '/utils/v1/send-feedback/', { data: '  ' })).status).toBe(400);
  expect(await received()).toEqual([]);

  const text = `The chat list could show birthdays ${Date.now().toString(36)}`;
  await page.locator('.feedback__text textarea').fill(text);
  await page.locator('.feedback__send').click();
  await expect(page.locator('ion-toast.feedback__toast .toast-message', { hasText: 'Thank you! Feedback sent successfully.' })).toBeVisible();
  await expect.poll(received).toEqual([expect.objectContaining({ text })]);
  await expect(page.locator('.feedback__text textarea')).toHaveValue('');

  // A file goes up as soon as it is chosen; its address travels after the text and two line breaks.
  const chooser = page.waitForEvent('filechooser');
  await page.locator('.feedback__select-file').click();
  await (await chooser).setFiles({ name: 'screen-notes.txt', mimeType: 'text/plain', buffer: Buffer.from('The badge was late once.') });
  const link = page.locator('.feedback__link');
  await expect(link).toContainText('/api-sfs/');
  await expect(page.locator('.feedback__select-file')).toHaveCount(0);
  const address = (await link.textContent())!.trim();
  expect(await (await request.get(address)).text()).toBe('The badge was late once.');
  const second = `Here is what I saw ${Date.now().toString(36)}`;
  await page.locator('.feedback__text textarea').fill(second);
  await page.locator('.feedback__send').click();
  await expect.poll(async () => (await received()).map((entry) => entry.text)).toEqual([text, `${second}\n\n${address}`]);
  await expect(page.locator('.feedback__link')).toHaveCount(0);
  await page.context().close();
});
