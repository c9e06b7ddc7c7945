// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';

const confirmAction = vi.hoisted(() => vi.fn(async () => true));
vi.mock('@/core/dialogs', () => ({ confirmAction }));
vi.mock('@/messaging/reports/reportContent', () => ({ openReportContent: vi.fn() }));

const { useSignedInFakeService } = await import('@/core/api/testing/signedInService');
const { initStorage, storedChats, storedAccount } = await import('@/core/storage');
const { runChatAction } = await import('./chatActions');
import type { ChatRecord } from './chats.api';
import type { ChatListEffects } from './chatActions';

const server = useSignedInFakeService();
const chat: ChatRecord = {
  chat_id: '42', chat_name: 'Club', chat_description: '', chat_avatar: '', creator: 'bob', is_public: true, is_event: false,
  unread_messages: 0, additional_data: { is_subscribed: true },
};
const effects = () => {
  const calls: string[] = [];
  const record = (name: string) => async (...args: unknown[]) => void calls.push([name, ...args.slice(1)].join(' '));
  const value: ChatListEffects = {
    open: record('open'), openEvent: record('openEvent'), openDelete: record('openDelete'),
    favoriteChanged: record('favorite'), mutedChanged: record('muted'), membershipChanged: record('member'), markedAsRead: record('read'),
  };
  return { calls, value };
};
const paths = () => server.requests.map((r) => `${r.method} ${r.path.replace('/api-general', '')}`);

beforeEach(async () => {
  await initStorage();
  await storedAccount.set('stored_account_username', 'ann');
  await storedChats.set('stored_chats_chat_42_info', { chat_id: '42' });
  confirmAction.mockResolvedValue(true);
  for (const path of ['join/', 'leave/', 'mute/', 'add-to-favorites/', 'mark-as-read/']) server.on(`/api-general/chats/v1/chat/42/${path}`, [{ status: 200, body: {} }]);
  server.on('/api-general/messages/v1/message/42/create/', [{ status: 201, body: { id: 1 } }]);
});

describe('chat actions', () => {
  it.each([
    // leaving posts its action message first, while the user is still a member
    ['leave', true, ['POST /messages/v1/message/42/create/', 'DELETE /chats/v1/chat/42/leave/'], ['member false']],
    ['join', true, ['POST /chats/v1/chat/42/join/', 'POST /messages/v1/message/42/create/'], ['member true']],
    // chat search joins and leaves without action messages
    ['leave', false, ['DELETE /chats/v1/chat/42/leave/'], ['member false']],
    ['mute', true, ['GET /chats/v1/chat/42/mute/'], ['muted true']],
    ['addToFavorites', true, ['GET /chats/v1/chat/42/add-to-favorites/'], ['favorite true']],
    ['markAsRead', true, ['GET /chats/v1/chat/42/mark-as-read/'], ['read']],
  ] as const)('%s (action messages: %s)', async (item, postActions, requests, changes) => {
    const { calls, value } = effects();
    await runChatAction(item, chat, value, postActions);
    expect(paths()).toEqual(requests);
    expect(calls).toEqual(changes);
  });

  it('leaving needs the confirmation: declined, nothing is sent or changed', async () => {
    confirmAction.mockResolvedValue(false);
    const { calls, value } = effects();
    await runChatAction('leave', chat, value, true);
    expect([paths(), calls]).toEqual([[], []]);
  });

  it('a refused request changes nothing shown', async () => {
    server.on('/api-general/chats/v1/chat/42/mute/', [{ status: 403, body: { detail: 'no' } }]);
    const { calls, value } = effects();
    await expect(runChatAction('mute', chat, value, true)).rejects.toThrow();
    expect(calls).toEqual([]);
  });
});
