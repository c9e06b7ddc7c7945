import { afterEach, describe, expect, it, vi } from 'vitest';
import { pushClickEffect, runPushClick, setPushMarkChatReadHandler, type PushPayload } from './clicks';

const payload: PushPayload = {
  chat_id: 12,
  message_id: 340,
  blog_id: 5,
  post_id: 9,
  comment_id: 77,
  event_id: 31,
  sender: 'bob',
  room_name: 'call_1700000000000_bob_k3j9',
  username: 'carol',
  current_user: 'ada',
};

const click = (notificationType: string, actionId?: string) => ({
  notification: { additionalData: { ...payload, notificationType } },
  result: actionId === undefined ? {} : { actionId },
});

const NOW = 1_700_000_123_456;
const link = (path: string) => ({ kind: 'link', link: path });
const nothing = { kind: 'nothing' };

describe('notification clicks', () => {
  it.each([
    ['new_message', undefined, link('/chats/chat/12')],
    ['new_message', 'new_chat_message_go_to_message', link('/chats/chat/12#340')],
    ['new_message', 'new_chat_message_mark_as_read', { kind: 'markChatRead', chatId: '12' }],
    ['new_comment', undefined, link('/blogs/blog/5/post/9')],
    ['new_comment', 'new_post_comment_go_to_comment', link('/blogs/blog/5/post/9#77')],
    ['new_invite_blog', undefined, link('/notifications')],
    ['new_invite_blog', 'blog_invite_accept', link('/blogs/blog/5')],
    ['new_invite_blog', 'blog_invite_decline', nothing],
    ['new_invite_event', undefined, link('/notifications')],
    ['new_invite_event', 'event_invite_accept', link('/events/event/31')],
    ['new_invite_chat', undefined, link('/notifications')],
    ['new_invite_chat', 'chat_invite_accept', link('/chats/chat/12')],
    ['incomming_call', undefined, link('/calls/call?from=bob&crn=call_1700000000000_bob_k3j9')],
    ['incomming_call', 'incoming_call_accept', link('/calls/call?from=bob&crn=call_1700000000000_bob_k3j9')],
    ['incomming_call', 'incoming_call_decline', nothing],
    ['missed_call', undefined, link('/calls')],
    ['missed_call', 'missed_call_dismiss', nothing],
    ['event_will_begin', undefined, link('/events/event/31')],
    ['event_will_begin', 'event_start_soon_go_to_event', link('/events/event/31')],
    ['event_will_begin', 'event_will_begin_do_not_remind', nothing],
    ['event_started', undefined, link('/events/event/31')],
    ['event_started', 'go_to_event', link('/events/event/31')],
    // Pairs outside the table.
    ['new_message', 'blog_invite_accept', nothing],
    ['new_invite_event', 'event_invite_decline', nothing],
    ['incoming_call', undefined, nothing],
    ['toString', undefined, nothing],
    ['new_message', 'constructor', nothing],
  ])('%s with action %s', (type, action, effect) => {
    expect(pushClickEffect(click(type, action), () => NOW)).toEqual(effect);
  });

  it('calls back a missed call in a new room named after the current user', () => {
    const effect = pushClickEffect(click('missed_call', 'missed_call_call_back'), () => NOW);
    expect(effect.kind).toBe('link');
    const address = new URL((effect as { link: string }).link, 'http://app');
    expect(address.pathname).toBe('/calls/call');
    expect(address.searchParams.get('to')).toBe('carol');
    const room = address.searchParams.get('crn')!.split('_');
    expect(room.slice(0, 3)).toEqual(['call', String(NOW), 'ada']);
    expect(room[3]).toMatch(/^[0-9a-z]+$/);
  });

  it.each([
    ['its JSON text', JSON.stringify(click('new_message', 'new_chat_message_go_to_message')), link('/chats/chat/12#340')],
    ['text that is not JSON', '{"notification":', nothing],
    ['no additionalData', { notification: {}, result: { actionId: 'new_chat_message_go_to_message' } }, nothing],
    ['no notification at all', { result: {} }, nothing],
    ['null', null, nothing],
  ])('reads a click given as %s', (_name, event, effect) => {
    expect(pushClickEffect(event)).toEqual(effect);
  });
});

describe('running a click', () => {
  afterEach(() => setPushMarkChatReadHandler(async () => undefined)());

  it('hands links to the push-link store and nothing else for pairs without effect', async () => {
    const links: string[] = [];
    await runPushClick(click('new_message', 'new_chat_message_go_to_message'), (l) => links.push(l));
    await runPushClick(click('incomming_call', 'incoming_call_decline'), (l) => links.push(l));
    expect(links).toEqual(['/chats/chat/12#340']);
  });

  it('marks the chat read through the registered handler, and its failure ends the handling', async () => {
    const mark = vi.fn(async () => undefined);
    setPushMarkChatReadHandler(mark);
    const setLink = vi.fn();
    await runPushClick(click('new_message', 'new_chat_message_mark_as_read'), setLink);
    expect(mark).toHaveBeenCalledWith('12');
    expect(setLink).not.toHaveBeenCalled();

    setPushMarkChatReadHandler(async () => {
      throw new Error('service down');
    });
    await expect(runPushClick(click('new_message', 'new_chat_message_mark_as_read'), setLink)).rejects.toThrow('service down');
  });
});
