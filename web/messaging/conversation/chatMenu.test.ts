import { describe, expect, it } from 'vitest';
import type { ChatRecord } from '@/messaging/chats/chats.api';
import { chatMenuItems } from './chatMenu';

const chat = (creator: string) => ({ chat_id: '1', chat_name: 'Trio', creator, is_public: false, additional_data: { is_subscribed: true } }) as unknown as ChatRecord;

describe('"Create a poll" in the chat menu', () => {
  it.each([
    ['the creator of a three-person chat', 'ann', 3, true],
    ['the creator of a two-person chat', 'ann', 2, false],
    ['a member who did not create the chat', 'bob', 3, false],
  ])('%s: %s', (_name, creator, participants, offered) => {
    expect(chatMenuItems(chat(creator), 'ann', participants).includes('createPoll')).toBe(offered);
  });

  it('comes after "Mark as read" and "Schedule a call"', () => {
    const items = chatMenuItems(chat('ann'), 'ann', 3);
    expect(items.slice(items.indexOf('markAsRead'), items.indexOf('createPoll') + 1)).toEqual(['markAsRead', 'scheduleCall', 'createPoll']);
  });
});
