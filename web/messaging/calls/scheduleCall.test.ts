import { describe, expect, it } from 'vitest';
import type { ChatRecord } from '@/messaging/chats/chats.api';
import { chatMenuItems } from '@/messaging/conversation/chatMenu';
import { scheduledCallOf } from './scheduleCall';

const chat = (isPublic: boolean, member: boolean) =>
  ({ chat_id: '7', chat_name: 'c', chat_description: '', creator: 'bob', is_public: isPublic, additional_data: { is_subscribed: member } }) as unknown as ChatRecord;

describe('calls from the chat menu', () => {
  it.each([
    [false, true, 2, ['scheduleCall', 'makeCall']],
    [false, true, 3, ['scheduleCall']],
    [false, true, 1, []],
    [false, false, 2, ['makeCall']],
    [true, true, 2, []],
  ])('public %s, member %s, %d participants offers %o', (isPublic, member, count, offered) => {
    expect(chatMenuItems(chat(isPublic, member), 'ada', count).filter((item) => item === 'scheduleCall' || item === 'makeCall')).toEqual(offered);
  });

  it('hands the chat and each participant (avatar and user name) to event creation', () => {
    expect(
      scheduledCallOf('7', [
        { id: 1, user: 'ada', user_data: { avatar: 'https://r/a.webp' } },
        { id: 2, user: 'bob', user_data: {} },
      ]),
    ).toEqual({
      chat_id: '7',
      chat_participants: [
        { image: { base64String: 'https://r/a.webp' }, username: 'ada' },
        { image: { base64String: '' }, username: 'bob' },
      ],
    });
  });
});
