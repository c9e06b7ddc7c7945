import { test, expect, type Page } from '@playwright/test';
import { createHash, webcrypto } from 'node:crypto';
import { api, signedInUser, stored } from './support/session';

/**
 * Contacts and chats across two signed-in users against the local service: finding a user and
 * adding them to the contacts, a secure personal chat whose key reaches every public key of both
 * members, membership changes seen from both sides, public chats found and joined, and the
 * service refusing bad input without changing anything.
 */

test.describe.configure({ timeout: 300_000 });

const sheetButton = (page: Page, text: string) => page.locator('ion-action-sheet button', { hasText: text });
const alertButton = (page: Page, text: string) => page.locator('ion-alert button', { hasText: text });


interface ChatRecord {
  chat_id: string;
  specific_key?: Record<string, string> | null;
  additional_data: { is_muted?: boolean; is_favorite?: boolean; is_subscribed?: boolean };
}

/** The fingerprint of a public key as the client computes it: SHA-256 over "n:e". */
function fingerprint(publicJwkText: string): string {
  const jwk = JSON.parse(publicJwkText) as { n: string; e: string };
  return createHash('sha256').update(`${jwk.n}:${jwk.e}`, 'utf8').digest('hex');
}

/** The chat's content key as a member unwraps it with the private key of their own store. */
async function unwrapWith(page: Page, wrapped: string): Promise<Buffer> {
  const jwk = JSON.parse((await stored(page, 'stored_account_private_key')) as string) as JsonWebKey;
  const key = await webcrypto.subtle.importKey('jwk', { ...jwk, key_ops: ['decrypt'] }, { name: 'RSA-OAEP', hash: 'SHA-256' }, false, ['decrypt']);
  return Buffer.from(await webcrypto.subtle.decrypt({ name: 'RSA-OAEP' }, key, Buffer.from(wrapped, 'base64')));
}

async function chatRow(page: Page, chatId: string) {
  return page.locator(`.chats-screen .chat-row[data-chat-id="${chatId}"]`);
}

async function openChatMenu(page: Page, chatId: string): Promise<void> {
  await (await chatRow(page, chatId)).locator('.chat-row__more').click();
  await expect(page.locator('ion-action-sheet')).toBeVisible();
}

test('a user found by global search becomes a contact; a secure chat with them keeps its key for both; leaving and a new invitation', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'ann');
  const bob = await signedInUser(browser, request, 'bob');
  const a = ann.page;
  const b = bob.page;

  await test.step('ann finds bob by global search and adds him to her contacts', async () => {
    // The first visit of the contacts screen detects contacts and reloads with both lists stored.
    await a.goto('/account/contacts');
    await expect.poll(() => stored(a, 'stored_contacts_quorbit', 'storedContacts'), { timeout: 30_000 }).toEqual([]);
    await expect(a.locator('.contacts-screen')).toBeVisible();
    await a.goto('/account/contacts/search/global');
    await a.locator('.search-header__field input').fill(bob.username);
    const found = a.locator('.global-user-search .person-row', { hasText: bob.username });
    await found.locator('.person-row__more').click();
    await sheetButton(a, 'View profile').click();
    await expect(a).toHaveURL(new RegExp(`/user/${bob.username}$`));
    await expect(a.locator('.user__name')).toContainText(bob.username);
    await a.locator('.user__menu').click();
    await sheetButton(a, 'Add to contacts').click();
    await expect(a.locator('ion-alert')).toContainText('User has been added to your contacts');
    // Closing the alert reloads the page once its closing animation ends; a navigation started
    // before that reload would be cut short by it.
    const reloaded = a.waitForEvent('load');
    await alertButton(a, 'OK').click();
    await reloaded;
    await a.goto('/account/contacts');
    await expect(a.locator('.contacts__list--quorbit .person-row', { hasText: bob.username })).toBeVisible();
  });

  let chatId = '';
  await test.step('ann creates a secure personal chat with bob: the key is wrapped for every public key of both', async () => {
    await a.goto('/chats/chat/create?personal=true');
    await a.locator('.create-chat__secure').click();
    await a.locator(`.contact-picker__row[data-username="${bob.username}"] .contact-picker__add`).click();
    await a.locator('.create-chat__create').click();
    await expect(a).toHaveURL(/\/chats\/chat\/\d+$/, { timeout: 30_000 });
    chatId = /\/chats\/chat\/(\d+)$/.exec(a.url())![1]!;

    const keys: Buffer[] = [];
    for (const [user, page] of [[ann, a], [bob, b]] as const) {
      const { status, body } = await api<ChatRecord>(request, user, 'get', `/chats/v1/chat/${chatId}/`);
      expect(status).toBe(200);
      const own = fingerprint((await stored(page, 'stored_account_public_key')) as string);
      expect(Object.keys(body.specific_key ?? {})).toEqual([own]);
      keys.push(await unwrapWith(page, body.specific_key![own]!));
    }
    expect(keys[0]!.length).toBe(32);
    expect(keys[1]).toEqual(keys[0]);
  });

  await test.step('bob sees the chat, mutes it, favourites it and leaves it', async () => {
    await b.goto('/chats');
    await expect(await chatRow(b, chatId)).toBeVisible();
    await openChatMenu(b, chatId);
    await sheetButton(b, 'Mute').click();
    await expect.poll(async () => (await api<ChatRecord>(request, bob, 'get', `/chats/v1/chat/${chatId}/`)).body.additional_data.is_muted).toBe(true);
    await openChatMenu(b, chatId);
    await sheetButton(b, 'Add to favorites').click();
    await expect(b.locator('.chats__tab--favorites')).toBeVisible();
    await openChatMenu(b, chatId);
    await sheetButton(b, 'Leave').click();
    await alertButton(b, 'Confirm').click();
    await expect(await chatRow(b, chatId)).toHaveCount(0);

    await a.goto(`/chats/chat/${chatId}/participants`);
    await expect(a.locator(`.chat-participants__row[data-username="${ann.username}"]`)).toBeVisible();
    await expect(a.locator(`.chat-participants__row[data-username="${bob.username}"]`)).toHaveCount(0);
  });

  await test.step('ann invites bob again; after accepting, bob unwraps the same key with his own private key', async () => {
    await a.locator('.chat-participants__invite').click();
    await a.locator(`.chat-participants__picker .contact-picker__row[data-username="${bob.username}"] .contact-picker__add`).click();
    await a.locator('.chat-participants__done').click();
    await expect(a.locator(`.chat-participants__invitation[data-username="${bob.username}"]`)).toBeVisible();

    expect((await api(request, bob, 'get', `/invites/v1/chat/${chatId}/accept/`)).status).toBe(200);
    const own = fingerprint((await stored(b, 'stored_account_public_key')) as string);
    const forBob = (await api<ChatRecord>(request, bob, 'get', `/chats/v1/chat/${chatId}/`)).body;
    const forAnn = (await api<ChatRecord>(request, ann, 'get', `/chats/v1/chat/${chatId}/`)).body;
    const annOwn = fingerprint((await stored(a, 'stored_account_public_key')) as string);
    expect(await unwrapWith(b, forBob.specific_key![own]!)).toEqual(await unwrapWith(a, forAnn.specific_key![annOwn]!));
    expect(forBob.additional_data.is_subscribed).toBe(true);
  });

  await a.context().close();
  await b.context().close();
});

test('a public chat is found by search and joined; joined chats come first', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'pia');
  const bob = await signedInUser(browser, request, 'pete');
  const a = ann.page;
  const b = bob.page;
  const topic = `topic${Date.now().toString(36)}`;

  const created: string[] = [];
  for (const name of [`${topic} club`, `${topic} later`]) {
    await a.goto('/chats/chat/create');
    await a.locator('.create-chat__name input').fill(name);
    await expect(a.locator('.create-chat__create')).toHaveAttribute('disabled', ''); // a description is needed too
    await a.locator('.create-chat__description textarea').fill(`About ${name}`);
    await a.locator('.create-chat__create').click();
    await expect(a).toHaveURL(/\/chats\/chat\/\d+$/, { timeout: 30_000 });
    created.push(/\/chats\/chat\/(\d+)$/.exec(a.url())![1]!);
  }
  const [club, later] = created as [string, string];

  await b.goto('/chats/search');
  await b.locator('.search-header__field input').fill(`${topic} club`);
  await b.locator('.chats-search__tab--public').click();
  const result = b.locator(`.chats-search__results--public .chat-row[data-chat-id="${club}"]`);
  await expect(result).toBeVisible();
  await result.locator('.chat-row__more').click();
  await sheetButton(b, 'Join').click();
  await expect.poll(async () => (await api<ChatRecord>(request, bob, 'get', `/chats/v1/chat/${club}/`)).body.additional_data.is_subscribed).toBe(true);

  await b.goto('/chats?tab=public');
  await expect(b.locator('.chats__tab--public')).toHaveClass(/segment-button-checked/);
  const ids = () => b.locator('.chats__list--public .chat-row').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-chat-id')));
  // The joined chat is listed before the newer one bob has not joined.
  await expect.poll(async () => {
    const order = await ids();
    return order.indexOf(club) >= 0 && order.indexOf(later) >= 0 && order.indexOf(club) < order.indexOf(later);
  }).toBe(true);

  await a.context().close();
  await b.context().close();
});

test('bad input is refused with a clear answer and changes nothing', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'rue');
  const bob = await signedInUser(browser, request, 'rex');
  const eve = await signedInUser(browser, request, 'eve');
  const personal = (await api<{ chat_id: string }>(request, ann, 'post', '/chats/v1/chat/create/', {
    chat_name: 'ours', chat_description: '', chat_avatar: '', participants: [bob.username], is_public: false,
  })).body.chat_id;
  const before = (await api<ChatRecord[]>(request, ann, 'get', '/chats/v1/private/')).body.length;

  const refused: [string, unknown][] = [
    ['a personal chat with only oneself', { chat_name: '', chat_description: '', chat_avatar: '', participants: [ann.username], is_public: false }],
    ['a public chat without a description', { chat_name: 'club', chat_description: '', chat_avatar: '', participants: [], is_public: true }],
    ['a name over 50 characters', { chat_name: 'x'.repeat(51), chat_description: 'd', chat_avatar: '', participants: [], is_public: true }],
    ['an unknown user as participant', { chat_name: '', chat_description: '', chat_avatar: '', participants: ['nobody-here-at-all'], is_public: false }],
  ];
  for (const [name, body] of refused) {
    const answer = await api<{ detail?: string }>(request, ann, 'post', '/chats/v1/chat/create/', body);
    expect(answer.status, name).toBe(400);
    expect(typeof answer.body?.detail === 'string' && answer.body.detail.length > 0, name).toBe(true);
  }
  expect((await api<ChatRecord[]>(request, ann, 'get', '/chats/v1/private/')).body.length).toBe(before);

  // Another user's personal chat: nothing of it is read or changed by eve.
  const routes: ['get' | 'post' | 'patch' | 'delete', string, unknown?][] = [
    ['get', `/chats/v1/chat/${personal}/`],
    ['get', `/chats/v1/chat/${personal}/participants/`],
    ['get', `/chats/v1/chat/${personal}/statistics/`],
    ['patch', `/chats/v1/chat/${personal}/update/`, { chat_name: 'mine', chat_description: '', chat_avatar: '' }],
    ['delete', `/chats/v1/chat/${personal}/delete/`],
    ['delete', `/chats/v1/chat/${personal}/participant/${bob.username}/delete/`],
    ['post', `/chats/v1/chat/${personal}/join/`],
    ['delete', `/chats/v1/chat/${personal}/leave/`],
    ['get', `/chats/v1/chat/${personal}/mark-as-read/`],
    ['post', `/invites/v1/chat/${personal}/send/batch/`, { participants: [eve.username] }],
    ['get', `/invites/v1/chat/${personal}/sent/`],
    ['get', `/invites/v1/chat/${personal}/accept/`],
    ['post', `/messages/v1/message/${personal}/create/`, { content: { text: 'hi' } }],
  ];
  for (const [method, path, body] of routes) {
    const answer = await api(request, eve, method, path, body);
    expect([403, 404], `${method} ${path}`).toContain(answer.status);
  }
  const still = (await api<ChatRecord & { chat_name: string }>(request, ann, 'get', `/chats/v1/chat/${personal}/`)).body;
  expect(still.chat_name).toBe('ours');
  expect((await api<{ user: string }[]>(request, ann, 'get', `/chats/v1/chat/${personal}/participants/`)).body.map((p) => p.user).sort()).toEqual(
    [ann.username, bob.username].sort(),
  );

  for (const user of [ann, bob, eve]) await user.page.context().close();
});
