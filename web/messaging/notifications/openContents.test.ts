import { describe, expect, it, vi } from 'vitest';
import { encryptContent, generateContentKey } from '@/identity/crypto/content';
import type { NotificationRecord, NotifiedContent } from './notifications.api';
import { LOCKED_CONTENT, openChatContents } from './openContents';

const message = (chatId: string, content: NotifiedContent): NotificationRecord => ({
  id: `${chatId}-${JSON.stringify(content).length}`,
  type: 'chat_message',
  chat_message: { chat_id: chatId, message_id: 1, chat_name: 'c', author: 'ben', content },
});

describe('contents of encrypted chats', () => {
  it('are decrypted with their chat key, fetched once per chat; a wrapper that cannot be opened shows nothing of itself', async () => {
    const key = generateContentKey();
    const secret = { text: '@ann, the door code is 4711', quote: null };
    const wrapped: NotifiedContent = { ...(await encryptContent(secret, key)) };
    const foreign: NotifiedContent = { ...(await encryptContent(secret, generateContentKey())) };
    const keyOf = vi.fn(async (chatId: string | number) => (chatId === '1' ? key : chatId === '2' ? null : Promise.reject(new Error('offline'))));
    const records = [
      message('1', wrapped),
      message('1', { ...wrapped }),
      message('1', foreign),
      message('2', wrapped),
      message('3', wrapped),
      message('4', { text: 'plain' }),
      { id: 'invite', type: 'chat_invite', chat_invite: { invite_id: 1, chat_id: '1', chat_name: 'c', is_public: false } },
    ];
    const opened = await openChatContents(records, keyOf);
    expect(opened.map((r) => r.chat_message?.content)).toEqual([secret, secret, LOCKED_CONTENT, LOCKED_CONTENT, LOCKED_CONTENT, { text: 'plain' }, undefined]);
    expect(opened[6]).toBe(records[6]);
    expect(keyOf.mock.calls.map(([chatId]) => chatId)).toEqual(['1', '2', '3']);
    expect(records[0]!.chat_message!.content).toBe(wrapped);
    expect(JSON.stringify(opened)).not.toContain(String(wrapped.encrypt_data));
  });
});
