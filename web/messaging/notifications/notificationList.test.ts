import { describe, expect, it } from 'vitest';
import type { NotificationRecord, NotifiedContent } from './notifications.api';
import {
  applyFilter,
  applySettings,
  classify,
  FILTERS,
  menuOf,
  NOTIFICATION_SETTINGS,
  rowOf,
  shownNotifications,
  type NotificationFilter,
  type NotificationKind,
  type NotificationSetting,
  type NotificationSettings,
} from './notificationList';

const ME = 'ann';
let next = 0;

const chatMessage = (content: NotifiedContent): NotificationRecord => ({
  id: ++next,
  type: 'chat_message',
  chat_message: { chat_id: '5', message_id: 9, chat_name: 'Trip', chat_avatar: '', author: 'ben', content },
});
const comment = (content: NotifiedContent): NotificationRecord => ({
  id: ++next,
  type: 'comment',
  comment: { blog_id: 3, post: 8, blog_name: 'Diary', blog_avatar: '', author: 'ben', content },
});
const records = {
  chatInvite: { id: ++next, type: 'chat_invite', chat_invite: { invite_id: 1, chat_id: '5', chat_name: 'Trip', chat_avatar: '', is_public: false } },
  blogInvite: { id: ++next, type: 'blog_invite', blog_invite: { invite_id: 2, blog_id: 3, blog_name: 'Diary', blog_avatar: '', is_public: true } },
  eventInvite: { id: ++next, type: 'event_invite', event_invite: { invite_id: 3, event_id: 4, event_name: 'Run', event_avatar: '', is_public: true } },
  eventStart: { id: ++next, type: 'event', event: { event_id: 4, event_name: 'Run', event_avatar: '' } },
  missedCall: { id: ++next, type: 'call', call: { call_id: 6, is_accepted: false, participants_users_data: [{ username: ME }, { username: 'ben' }] } },
  answeredCall: { id: ++next, type: 'call', call: { call_id: 7, is_accepted: true, participants_users_data: [{ username: 'ben' }] } },
  reply: chatMessage({ text: 'hi @ann, look' }),
  mention: chatMessage({ text: 'ask @ann about it' }),
  // A quote stays a quote even when its text also holds the reply form.
  quoteWithReplyForm: chatMessage({ text: '@ann, this', quote: { text: 'earlier' } }),
  // "Contains" is all the test asks: the handle of ann is in "@anna," (without its comma).
  prefixMention: chatMessage({ text: 'see you, @anna, bye' }),
  newMessage: chatMessage({ text: 'see you tomorrow' }),
  mediaOnly: chatMessage({ media: [{ link: 'x' }] }),
  commentReply: comment({ text: '@ann, thanks' }),
  commentMention: comment({ text: 'as @ann said' }),
  commentQuote: comment({ text: 'agreed', quote: { text: 'yours' } }),
  commentQuotingAMention: comment({ text: 'as @ann said', quote: { text: 'yours' } }),
} satisfies Record<string, NotificationRecord>;
type Name = keyof typeof records;
const names = (list: NotificationRecord[]) => list.map((r) => (Object.keys(records) as Name[]).find((n) => records[n] === r));
const all = Object.values(records) as NotificationRecord[];
const allOn = Object.fromEntries(NOTIFICATION_SETTINGS.map((s) => [s, true])) as NotificationSettings;

describe('kinds', () => {
  it.each<[Name, NotificationKind]>([
    ['chatInvite', 'chatInvite'],
    ['blogInvite', 'blogInvite'],
    ['eventInvite', 'eventInvite'],
    ['eventStart', 'eventStart'],
    ['missedCall', 'missedCall'],
    ['answeredCall', 'call'],
    ['reply', 'chatReply'],
    ['mention', 'chatMention'],
    ['quoteWithReplyForm', 'chatQuote'],
    ['prefixMention', 'chatMention'],
    ['newMessage', 'chatMessage'],
    ['mediaOnly', 'chatMessage'],
    ['commentReply', 'commentReply'],
    ['commentMention', 'commentMention'],
    ['commentQuote', 'commentQuote'],
  ])('%s is a %s', (name, kind) => {
    expect(classify(records[name], ME)).toBe(kind);
  });

  it('an empty quote is no quote', () => {
    expect(classify(chatMessage({ text: '@ann, hi', quote: null }), ME)).toBe('chatReply');
    expect(classify(chatMessage({ text: '@ann, hi', quote: {} }), ME)).toBe('chatReply');
    expect(classify(chatMessage({ text: '@ann, hi', quote: '' }), ME)).toBe('chatReply');
  });
});

describe('the list as loaded', () => {
  it('leaves out action lines, forwards and empty contents of chat messages, and records without a source', () => {
    const hidden = [
      chatMessage({ action: 'join_chat', user: { username: 'ben' }, timestamp: '1' }),
      chatMessage({ forward: { text: 'elsewhere' }, text: '@ann, look' }),
      chatMessage({}),
      { id: 99, type: 'gossip' } as NotificationRecord,
    ];
    expect(names(shownNotifications([...hidden, records.reply], allOn, 'all', ME))).toEqual(['reply']);
  });

  it.each<[NotificationSetting, Name[]]>([
    ['stored_settings_chatInvitationNotifications', ['chatInvite']],
    ['stored_settings_blogInvitationNotifications', ['blogInvite']],
    ['stored_settings_eventInvitationNotifications', ['eventInvite']],
    // Replies in chats and comments, but not a chat quote; a comment's quote does not shield it.
    ['stored_settings_notificationsWhenReply', ['reply', 'commentReply']],
    // Quotes go, replies stay.
    ['stored_settings_notificationsWhenQuoted', ['quoteWithReplyForm']],
    ['stored_settings_notificationsWhenMentioned', ['mention', 'prefixMention', 'commentMention', 'commentQuotingAMention']],
    ['stored_settings_notificationsOfNewMessages', ['newMessage', 'mediaOnly']],
    ['stored_settings_notificationsOnEventStart', ['eventStart']],
    ['stored_settings_missedCallNotifications', ['missedCall', 'answeredCall']],
  ])('%s off hides exactly %j', (setting, hidden) => {
    const shown = names(applySettings(all, { ...allOn, [setting]: false }, ME));
    expect(names(all).filter((n) => !shown.includes(n))).toEqual(hidden);
  });

  it('a setting that was never stored hides its kind like one switched off', () => {
    const { stored_settings_notificationsWhenQuoted: _unset, ...rest } = allOn;
    expect(names(applySettings(all, rest, ME))).not.toContain('quoteWithReplyForm');
    expect(applySettings(all, {}, ME).map((r) => classify(r, ME))).toEqual(['commentQuote']);
  });

  it.each<[NotificationFilter, Name[]]>([
    ['invitations', ['chatInvite', 'blogInvite', 'eventInvite']],
    ['replies', ['reply', 'commentReply']],
    ['quotation', ['quoteWithReplyForm']],
    ['mentions', ['mention', 'prefixMention', 'commentMention']],
    ['newMessages', ['newMessage', 'mediaOnly']],
    ['eventsStart', ['eventStart']],
    ['missedCalls', ['missedCall']],
    ['all', Object.keys(records) as Name[]],
  ])('the filter %s shows %j', (filter, shown) => {
    expect(names(applyFilter(all, filter, ME))).toEqual(shown);
  });

  it('offers every filter once, "Show all" last', () => {
    expect(FILTERS.at(-1)).toBe('all');
    expect(new Set(FILTERS).size).toBe(8);
  });
});

describe('rows and menus', () => {
  it('say who wrote what, or what the notification is about', () => {
    expect(rowOf(records.quoteWithReplyForm, ME)).toMatchObject({ name: 'Trip', author: '@ben', headline: 'notifications.notifications.quoted_you', text: '@ann, this' });
    expect(rowOf(records.mediaOnly, ME)).toMatchObject({ author: '', headline: 'notifications.notifications.new_chat_message', text: '', media: true });
    expect(rowOf(records.chatInvite, ME)).toMatchObject({ name: 'Trip', headline: 'notifications.notifications.invitation_to_chat' });
    expect(rowOf(records.missedCall, ME)).toMatchObject({ name: '@ben', headline: 'notifications.notifications.missed_call' });
    expect(rowOf(records.eventStart, ME)).toMatchObject({ name: 'Run', headline: 'notifications.notifications.event_starts_in_45_minutes' });
  });

  it.each<[NotificationKind, string, string[]]>([
    ['chatInvite', 'actions_for_the_chat_invitation', ['moreInfo', 'accept', 'reject', 'delete']],
    ['eventInvite', 'actions_for_the_event_invitation', ['moreInfo', 'accept', 'reject', 'delete']],
    ['chatQuote', 'actions_for_the_quote', ['moreInfo', 'jump', 'delete']],
    ['commentReply', 'actions_for_the_reply', ['moreInfo', 'jump', 'delete']],
    ['chatMessage', 'actions_for_the_new_message', ['moreInfo', 'jump', 'delete']],
    ['eventStart', 'actions_for_the_event_start', ['moreInfo', 'jump']],
    ['missedCall', 'actions_for_the_missed_call', ['moreInfo', 'callBack', 'delete']],
  ])('the %s menu is "%s" with %j', (kind, header, actions) => {
    expect(menuOf(kind)).toMatchObject({ header: `notifications.notifications.${header}`, actions });
  });
});
