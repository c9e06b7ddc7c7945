import { describe, expect, it } from 'vitest';
import type { ChatRecord } from './chats.api';
import {
  applyChatCounters,
  chatMenuItems,
  initialTab,
  keysDroppedOnMarkAsRead,
  prepareList,
  searchMenuItems,
  previewOf,
  showsUnreadBadge,
  splitEvents,
  splitFavorites,
  visibleTabs,
} from './chatList';

function chat(id: string, fields: Partial<ChatRecord> = {}, extra: Partial<ChatRecord['additional_data']> = {}): ChatRecord {
  return {
    chat_id: id,
    chat_name: `chat ${id}`,
    chat_description: `about ${id}`,
    chat_avatar: '',
    creator: 'ann',
    is_public: false,
    is_event: false,
    unread_messages: 0,
    ...fields,
    additional_data: { is_subscribed: true, ...extra },
  };
}
const at = (seconds: number | string) => ({ most_recent_message: { creation_datetime: seconds, content: { text: 'hi' } } });
const ids = (chats: ChatRecord[]) => chats.map((c) => c.chat_id);

describe('lists as shown', () => {
  it('personal: invitation placeholders left out, newest first, chats without messages last', () => {
    const list = prepareList('personal', [chat('1', {}, at(10)), chat('0'), chat('2'), chat('3', {}, at('30')), chat('4', {}, at(20))]);
    expect(ids(list)).toEqual(['3', '4', '1', '2']);
  });

  it('public: every joined chat before every other, whatever their dates', () => {
    const list = prepareList('public', [
      chat('1', { is_public: true }, { ...at(99), is_subscribed: false }),
      chat('0', { is_public: true }),
      chat('2', { is_public: true }, at(1)),
      chat('3', { is_public: true }, at(5)),
    ]);
    expect(ids(list)).toEqual(['3', '2', '1']);
  });

  it('events split by type, favorites by kind', () => {
    const events = [
      chat('1', { is_event: true }, { event: { event_id: 1, event_type: 'past' } }),
      chat('2', { is_event: true }, { event: { event_id: 2, event_type: 'future' } }),
      chat('3', { is_event: true }, { event: { event_id: 3, event_type: 'repeatable' } }),
    ];
    expect(Object.values(splitEvents(events)).map(ids)).toEqual([['2'], ['1'], ['3']]);
    const favorites = [chat('1'), chat('2', { is_public: true }), chat('3', { is_public: true, is_event: true })];
    expect(Object.values(splitFavorites(favorites)).map(ids)).toEqual([['1'], ['2'], ['3']]);
  });
});

describe('counters', () => {
  it('set the unread count (0 when missing) and replace the last message; other chats stay as they are', () => {
    const before = [chat('7', { unread_messages: 3 }, at(5)), chat('8', { unread_messages: 2 })];
    const after = applyChatCounters(before, { '7': { last_message: { content: { text: 'new' } } }, '9': { messages: 4 } });
    expect(after[0]).toMatchObject({ unread_messages: 0, additional_data: { most_recent_message: { creation_datetime: 5, content: { text: 'new' } } } });
    expect(after[1]).toBe(before[1]);
    expect(before[0]!.unread_messages).toBe(3); // the cached records are not changed in place
    expect(applyChatCounters(before, { '8': 6 })[1]!.unread_messages).toBe(6); // a bare count
  });
});

describe('rows', () => {
  it.each([
    ['saved-messages chat', chat('5', { chat_name: 'qx_sm_title' }), { kind: 'saved' }],
    ['non-member', chat('5', {}, { is_subscribed: false, ...at(1) }), { kind: 'none' }],
    ['text', chat('5', {}, at(1)), { kind: 'text', html: 'hi' }],
    ['empty content', chat('5', {}, { most_recent_message: { content: {} } }), { kind: 'deleted' }],
    ['media', chat('5', {}, { most_recent_message: { content: { text: '', media: [{}] } } }), { kind: 'media' }],
    ['no last message', chat('5'), { kind: 'description', text: 'about 5' }],
    ['encrypted last message', chat('5', {}, { most_recent_message: { content: { encrypt_data: 'x' } } }), { kind: 'description', text: 'about 5' }],
  ])('preview of a %s', (_name, record, expected) => {
    expect(previewOf(record)).toEqual(expected);
  });

  it.each([
    [chat('1', { unread_messages: 2 }), true],
    [chat('1', { unread_messages: 2 }, { is_muted: true }), false],
    [chat('1', { unread_messages: 2 }, { is_subscribed: false }), false],
    [chat('1', { unread_messages: 0 }), false],
  ])('unread badge %#', (record, shown) => {
    expect(showsUnreadBadge(record)).toBe(shown);
  });
});

describe('context menus', () => {
  it.each([
    ['saved messages', chat('9', { chat_name: 'qx_sm_title' }), ['jump']],
    ['own personal chat', chat('9'), ['jump', 'markAsRead', 'addToFavorites', 'mute', 'leave', 'delete']],
    ['personal, not a member, favorite, muted', chat('9', { creator: 'bob' }, { is_subscribed: false, is_favorite: true, is_muted: true }), ['jump', 'removeFromFavorites', 'unmute', 'join']],
    ['own public chat', chat('9', { is_public: true }), ['jump', 'addToFavorites', 'markAsRead', 'mute', 'report', 'leave', 'delete']],
    ['public chat 1 of its creator', chat('1', { is_public: true }), ['jump', 'addToFavorites', 'markAsRead', 'mute', 'report', 'leave']],
    ['public, not a member', chat('9', { is_public: true, creator: 'bob' }, { is_subscribed: false }), ['jump', 'addToFavorites', 'report', 'join']],
    ['public event', chat('9', { is_public: true, is_event: true, creator: 'bob' }), ['jump', 'jumpToEvent', 'markAsRead', 'addToFavorites', 'mute', 'report', 'leave']],
    ['private event of its creator', chat('9', { is_event: true }, { is_subscribed: false }), ['jump', 'jumpToEvent', 'addToFavorites', 'mute', 'join', 'delete']],
  ])('%s', (_name, record, expected) => {
    expect(chatMenuItems(record, 'ann')).toEqual(expected);
  });
});

describe('search result menus', () => {
  it.each([
    ['own public chat 1', chat('1', { is_public: true }), ['jump', 'markAsRead', 'addToFavorites', 'mute', 'leave']],
    ['own personal chat 1', chat('1', {}, { is_subscribed: false, is_muted: true }), ['jump', 'markAsRead', 'addToFavorites', 'unmute', 'join', 'delete']],
    ['another\'s chat', chat('3', { creator: 'bob' }, { is_favorite: true }), ['jump', 'markAsRead', 'removeFromFavorites', 'mute', 'leave']],
  ])('%s', (_name, record, expected) => {
    expect(searchMenuItems(record, 'ann')).toEqual(expected);
  });
});

describe('tabs', () => {
  it.each([
    [{ personal: 2, public: 1, events: 0, favorites: 1 }, false, ['personal', 'public', 'favorites']],
    [{ personal: 2, public: 1, events: 3, favorites: 1 }, true, ['favorites', 'personal', 'public', 'events']],
  ] as const)('visible tabs %#', (counts, favoritesFirst, expected) => {
    expect(visibleTabs(counts, favoritesFirst)).toEqual(expected);
  });

  it.each([
    [false, 3, false, 'personal'],
    [true, 3, false, 'favorites'],
    [false, 0, false, 'public'], // no personal chats
    [true, 3, true, 'public'], // a tab query parameter
  ] as const)('initial tab %#', (favoritesFirst, personal, query, expected) => {
    expect(initialTab(favoritesFirst, personal, query)).toBe(expected);
  });
});

it.each([
  [chat('4', { is_public: true }), ['stored_chats_public']],
  [chat('4', {}, { is_favorite: true }), ['stored_chats_personal', 'stored_chats_favorites', 'stored_chats_favorites_personal']],
  [
    chat('4', { is_event: true, is_public: true }, { is_favorite: true }),
    ['stored_chats_events', 'stored_chats_events_future', 'stored_chats_events_past', 'stored_chats_events_repeatable', 'stored_chats_favorites', 'stored_chats_favorites_events'],
  ],
])('mark as read drops the cache keys of the chat\'s lists %#', (record, keys) => {
  expect(keysDroppedOnMarkAsRead(record)).toEqual(keys);
});
