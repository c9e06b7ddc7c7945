// @vitest-environment node
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope, type EffectScope } from 'vue';

vi.mock('@ionic/vue', () => ({ onIonViewDidEnter: () => undefined, onIonViewWillLeave: () => undefined }));
type FakeChannel = { onmessage: ((event: { data: unknown }) => void) | null; close: () => void };
const live = vi.hoisted(() => ({ channel: undefined as FakeChannel | undefined }));
vi.mock('@/core/realtime', async (original) => ({ ...(await original<object>()), openMessagesChannel: async () => live.channel }));

const { useSignedInFakeService } = await import('@/core/api/testing/signedInService');
const { initStorage, storedAccount, storedChats } = await import('@/core/storage');
const { encryptContent, publicKeyFingerprint, wrapContentKey, generateContentKey, ContentKeyUnavailableError } = await import('@/identity/crypto/content');
const { makeTestPair } = await import('@/identity/crypto/testing/fixtures');
const { useConversation } = await import('./useConversation');
import type { TestPair } from '@/identity/crypto/testing/fixtures';

const server = useSignedInFakeService();
let me: TestPair;
let scope: EffectScope;
const key = generateContentKey();
const paths = () => server.requests.map((r) => `${r.method} ${r.path.replace('/api-general', '')}`);

beforeAll(async () => {
  me = await makeTestPair();
}, 60_000);

async function chatRecord(withMyKey: boolean) {
  const specific_key = withMyKey ? { [await publicKeyFingerprint(me.publicKey)]: await wrapContentKey(key, me.publicCrypto) } : { other: 'x' };
  return { chat_id: '42', chat_name: 'Secret', chat_description: '', chat_avatar: '', creator: 'ann', is_public: false, is_event: false, unread_messages: 1, specific_key, additional_data: { is_subscribed: true } };
}
const message = async (id: number, text: string, chat = '42') => ({ message_id: id, chat, author: 'bob', creation_datetime: id, content: await encryptContent({ text }, key) });

function open() {
  scope = effectScope();
  return scope.run(() => useConversation('42'))!;
}

beforeEach(async () => {
  await initStorage();
  await storedChats.clear();
  await storedAccount.set('stored_account_username', 'ann');
  await storedAccount.set('stored_account_public_key', me.publicKey);
  await storedAccount.set('stored_account_private_key', me.privateKey);
  server.on('/api-general/chats/v1/chat/42/', [{ status: 200, body: await chatRecord(true) }]);
  server.on('/api-general/chats/v1/chat/42/participants/', [{ status: 200, body: [{ id: 1, user: 'ann', user_data: {} }, { id: 2, user: 'bob', user_data: {} }] }]);
  server.on('/api-general/notifications/v1/chat/42/delete/', [{ status: 200, body: {} }]);
  server.on('/api-general/messages/v1/42/all/', [{ status: 200, body: { data: [await message(1, 'one'), { message_id: 2, chat: '42', author: 'ann', creation_datetime: 2, content: { text: 'plain' } }], unread: 1 } }]);
});
afterEach(() => {
  scope?.stop();
  live.channel = undefined;
});

describe('opening a conversation', () => {
  it('loads in order, decrypts the whole history and caches what it shows', async () => {
    const conversation = open();
    await conversation.open();
    expect(paths()).toEqual([
      'GET /chats/v1/chat/42/', 'GET /messages/v1/42/all/', 'GET /chats/v1/chat/42/participants/', 'DELETE /notifications/v1/chat/42/delete/',
    ]);
    expect(conversation.messages.value.map((m) => m.content.text)).toEqual(['one', 'plain']);
    expect(conversation.progress.value).toBe(1);
    expect(await storedChats.get('stored_chats_chat_42_unread_messages_count')).toBe(1);
    expect(((await storedChats.get('stored_chats_chat_42_messages')) as { content: { text: string } }[])[0]!.content.text).toBe('one');
    expect(await storedChats.get('stored_chats_chat_42_call_participants')).toEqual(['bob']);
  });

  it('paints from the cached chat record and participants, and renews the record beside the history', async () => {
    await storedChats.set('stored_chats_chat_42_info', { ...(await chatRecord(true)), additional_data: { is_subscribed: true, last_message_id: 1 } });
    server.on('/api-general/chats/v1/chat/42/', [{ status: 200, body: { ...(await chatRecord(true)), additional_data: { is_subscribed: true, last_message_id: 2 } } }]);
    await storedChats.set('stored_chats_chat_42_participants', [{ id: 1, user: 'ann', user_data: {} }]);
    const conversation = open();
    await conversation.open();
    expect([...paths()].sort()).toEqual(['DELETE /notifications/v1/chat/42/delete/', 'GET /chats/v1/chat/42/', 'GET /messages/v1/42/all/']);
    expect(conversation.chat.value?.additional_data.last_message_id).toBe(2);
  });

  it('a chat whose key is not on this device shows content as it came and seals nothing', async () => {
    server.on('/api-general/chats/v1/chat/42/', [{ status: 200, body: await chatRecord(false) }]);
    const conversation = open();
    await conversation.open();
    expect(conversation.keyUnavailable.value).toBe(true);
    expect(Object.keys(conversation.messages.value[0]!.content)).toEqual(['encrypt_data']);
    await expect(conversation.sealed({ text: 'x' })).rejects.toBeInstanceOf(ContentKeyUnavailableError);
  });
});

describe('live frames', () => {
  it('decrypts frames of this chat, replaces known ids, appends new ones and ignores other chats', async () => {
    const conversation = open();
    await conversation.open();
    await conversation.handleFrame('Authentication successful.');
    await conversation.handleFrame(JSON.stringify(await message(9, 'elsewhere', '7')));
    await conversation.handleFrame(JSON.stringify(await message(1, 'one, edited')));
    await conversation.handleFrame(JSON.stringify(await message(3, 'three')));
    expect(conversation.messages.value.map((m) => m.content.text)).toEqual(['one, edited', 'plain', 'three']);
    expect(((await storedChats.get('stored_chats_chat_42_messages')) as unknown[]).length).toBe(3);
  });
});

describe('the live channel around the history', () => {
  it('listens before reading the history, applies frames after it, and reads it again when the channel comes back', async () => {
    const channel: FakeChannel = { onmessage: null, close: vi.fn() };
    live.channel = channel;
    const deliver = (data: string) => channel.onmessage!({ data });
    const [one, during, missed] = [await message(1, 'one'), await message(3, 'posted while the history loads'), await message(4, 'posted while away')];
    const histories = [[one], [one, during, missed]];
    server.on('/api-general/messages/v1/42/all/', () => {
      const data = histories.shift() ?? [one, during, missed];
      // Sent after the service read the history it is about to answer.
      if (data.length === 1) deliver(JSON.stringify(during));
      return { status: 200, body: { data, unread: 0 } };
    });
    const texts = () => conversation.messages.value.map((m) => m.content.text);
    const historyReads = () => paths().filter((p) => p === 'GET /messages/v1/42/all/').length;

    const conversation = open();
    const opening = conversation.open();
    await vi.waitFor(() => expect(channel.onmessage).not.toBeNull());
    expect(historyReads()).toBe(0);
    deliver('Authentication successful.');
    await opening;
    await vi.waitFor(() => expect(texts()).toEqual(['one', 'posted while the history loads']));
    expect(historyReads()).toBe(1);

    // A reconnection: the subscription is confirmed again and what came meanwhile is read.
    deliver('Authentication successful.');
    await vi.waitFor(() => expect(texts()).toEqual(['one', 'posted while the history loads', 'posted while away']));
    expect(historyReads()).toBe(2);
    expect(((await storedChats.get('stored_chats_chat_42_messages')) as unknown[]).length).toBe(3);
  });
});
