/**
 * The rules of the chat lists, free of screens: which records are shown, in what order, how
 * the lists split, what the counters change, what a row previews and which menu items a chat gets.
 */
import type { ChatRecord, MessageContent } from './chats.api';

export type ChatKind = 'personal' | 'public' | 'events' | 'favorites';
export const CHAT_KINDS: readonly ChatKind[] = ['personal', 'public', 'events', 'favorites'];

/** The saved-messages chat of every user carries this fixed name. */
export const SAVED_MESSAGES_NAME = 'qx_sm_title';
/** Invitation placeholders in the personal and public lists. */
export const INVITATION_PLACEHOLDER_ID = '0';
/** A public chat that is never offered for deletion from the public list. */
export const UNDELETABLE_PUBLIC_CHAT_ID = '1';

export const STORED_LIST_KEYS = {
  personal: 'stored_chats_personal',
  public: 'stored_chats_public',
  events: 'stored_chats_events',
  eventsFuture: 'stored_chats_events_future',
  eventsPast: 'stored_chats_events_past',
  eventsRepeatable: 'stored_chats_events_repeatable',
  favorites: 'stored_chats_favorites',
  favoritesPersonal: 'stored_chats_favorites_personal',
  favoritesPublic: 'stored_chats_favorites_public',
  favoritesEvents: 'stored_chats_favorites_events',
} as const;

export const chatKey = (chatId: string, suffix: string) => `stored_chats_chat_${chatId}${suffix}`;

/** Chat ids are compared as text everywhere. */
export const sameChat = (a: { chat_id: unknown }, b: { chat_id: unknown }) => String(a.chat_id) === String(b.chat_id);

export function isSavedMessages(chat: ChatRecord): boolean {
  return chat.chat_name === SAVED_MESSAGES_NAME;
}

export function isMember(chat: ChatRecord): boolean {
  return chat.additional_data?.is_subscribed === true;
}

/** Sets invitation placeholders apart from the chats that are shown. */
export function withoutInvitations(records: readonly ChatRecord[]): { chats: ChatRecord[]; invitations: ChatRecord[] } {
  const chats: ChatRecord[] = [];
  const invitations: ChatRecord[] = [];
  for (const record of records) (String(record.chat_id) === INVITATION_PLACEHOLDER_ID ? invitations : chats).push(record);
  return { chats, invitations };
}

function lastActivity(chat: ChatRecord): number {
  const value = Number(chat.additional_data?.most_recent_message?.creation_datetime ?? 0);
  return Number.isFinite(value) ? value : 0;
}

/** Newest first; a chat without a last message counts as time 0. Stable for equal times. */
export function sortPersonal(chats: readonly ChatRecord[]): ChatRecord[] {
  return [...chats].sort((a, b) => lastActivity(b) - lastActivity(a));
}

/** Joined chats first, then newest first. */
export function sortPublic(chats: readonly ChatRecord[]): ChatRecord[] {
  return [...chats].sort((a, b) => Number(isMember(b)) - Number(isMember(a)) || lastActivity(b) - lastActivity(a));
}

export interface EventLists {
  future: ChatRecord[];
  past: ChatRecord[];
  repeatable: ChatRecord[];
}

export function splitEvents(chats: readonly ChatRecord[]): EventLists {
  const type = (chat: ChatRecord) => chat.additional_data?.event?.event_type;
  return {
    future: chats.filter((chat) => type(chat) === 'future'),
    past: chats.filter((chat) => type(chat) === 'past'),
    repeatable: chats.filter((chat) => type(chat) === 'repeatable'),
  };
}

export type FavoriteGroup = 'personal' | 'public' | 'events';

export function favoriteGroupOf(chat: ChatRecord): FavoriteGroup {
  if (chat.is_event) return 'events';
  return chat.is_public ? 'public' : 'personal';
}

export function splitFavorites(chats: readonly ChatRecord[]): Record<FavoriteGroup, ChatRecord[]> {
  return {
    personal: chats.filter((chat) => favoriteGroupOf(chat) === 'personal'),
    public: chats.filter((chat) => favoriteGroupOf(chat) === 'public'),
    events: chats.filter((chat) => favoriteGroupOf(chat) === 'events'),
  };
}

/** A fetched list as it is shown and stored. */
export function prepareList(kind: ChatKind, records: readonly ChatRecord[]): ChatRecord[] {
  switch (kind) {
    case 'personal':
      return sortPersonal(withoutInvitations(records).chats);
    case 'public':
      return sortPublic(withoutInvitations(records).chats);
    default:
      return [...records];
  }
}

/** One chat's entry of the counters record: a count alone, or the count with the last message. */
export type ChatCounter = number | { messages?: number; last_message?: { content?: MessageContent | null } | null };

/** The counters' unread numbers and last messages applied to a list (a new list; records copied where changed). */
export function applyChatCounters(chats: readonly ChatRecord[], eachChat: Record<string, ChatCounter> | null | undefined): ChatRecord[] {
  if (!eachChat) return [...chats];
  return chats.map((chat) => {
    const entry = eachChat[String(chat.chat_id)];
    if (entry === undefined) return chat;
    if (typeof entry === 'number') return { ...chat, unread_messages: entry };
    const changed: ChatRecord = { ...chat, unread_messages: entry.messages ?? 0 };
    if (entry.last_message) {
      changed.additional_data = {
        ...chat.additional_data,
        most_recent_message: { ...chat.additional_data?.most_recent_message, content: entry.last_message.content },
      };
    }
    return changed;
  });
}

export type Preview =
  | { kind: 'saved' }
  | { kind: 'none' }
  | { kind: 'text'; html: string }
  | { kind: 'deleted' }
  | { kind: 'media' }
  | { kind: 'description'; text: string };

/** What a row shows under the chat's name. */
export function previewOf(chat: ChatRecord): Preview {
  if (isSavedMessages(chat)) return { kind: 'saved' };
  if (!isMember(chat)) return { kind: 'none' };
  const content = chat.additional_data?.most_recent_message?.content;
  if (content && typeof content === 'object') {
    if (typeof content.text === 'string' && content.text !== '') return { kind: 'text', html: content.text };
    const hasMedia = Array.isArray(content.media) && content.media.length > 0;
    if (hasMedia) return { kind: 'media' };
    if (!('encrypt_data' in content)) return { kind: 'deleted' };
  }
  return { kind: 'description', text: chat.chat_description ?? '' };
}

/** The unread badge shows only for members of chats that are not muted. */
export function showsUnreadBadge(chat: ChatRecord): boolean {
  return (chat.unread_messages ?? 0) !== 0 && isMember(chat) && chat.additional_data?.is_muted !== true;
}

export type ChatMenuItem =
  | 'jump'
  | 'jumpToEvent'
  | 'markAsRead'
  | 'addToFavorites'
  | 'removeFromFavorites'
  | 'mute'
  | 'unmute'
  | 'report'
  | 'leave'
  | 'join'
  | 'delete';

export type ChatMenuHeader = 'saved' | 'personal' | 'public' | 'event';

export function menuHeaderOf(chat: ChatRecord): ChatMenuHeader {
  if (isSavedMessages(chat)) return 'saved';
  if (chat.is_event) return 'event';
  return chat.is_public ? 'public' : 'personal';
}

/** The items of a chat's context menu in the chat list, in order (Cancel comes last, added by the menu). */
export function chatMenuItems(chat: ChatRecord, username: string | null): ChatMenuItem[] {
  const member = isMember(chat);
  const favorite: ChatMenuItem = chat.additional_data?.is_favorite ? 'removeFromFavorites' : 'addToFavorites';
  const mute: ChatMenuItem = chat.additional_data?.is_muted ? 'unmute' : 'mute';
  const membership: ChatMenuItem = member ? 'leave' : 'join';
  const creator = username !== null && chat.creator === username;
  const items: (ChatMenuItem | false)[] = (() => {
    switch (menuHeaderOf(chat)) {
      case 'saved':
        return [];
      case 'personal':
        return [member && 'markAsRead', favorite, mute, membership, creator && 'delete'];
      case 'public':
        return [
          favorite,
          member && 'markAsRead',
          member && mute,
          'report',
          membership,
          creator && String(chat.chat_id) !== UNDELETABLE_PUBLIC_CHAT_ID && 'delete',
        ];
      case 'event':
        return ['jumpToEvent', member && 'markAsRead', favorite, mute, chat.is_public && 'report', membership, creator && 'delete'];
    }
  })();
  return ['jump', ...items.filter((item): item is ChatMenuItem => item !== false)];
}

/** The tabs shown: only non-empty lists, favorites first when they replace the chats. */
export function visibleTabs(counts: Record<ChatKind, number>, favoritesFirst: boolean): ChatKind[] {
  const order: ChatKind[] = favoritesFirst ? ['favorites', 'personal', 'public', 'events'] : ['personal', 'public', 'events', 'favorites'];
  return order.filter((kind) => counts[kind] > 0);
}

/** The tab a visit opens on. */
export function initialTab(favoritesFirst: boolean, personalCount: number, hasTabQuery: boolean): ChatKind {
  if (personalCount === 0 || hasTabQuery) return 'public';
  return favoritesFirst ? 'favorites' : 'personal';
}

/** The cache keys that "Mark as read" drops so that every list holding the chat is fetched again. */
export function keysDroppedOnMarkAsRead(chat: ChatRecord): string[] {
  const kindKeys = chat.is_event
    ? [STORED_LIST_KEYS.events, STORED_LIST_KEYS.eventsFuture, STORED_LIST_KEYS.eventsPast, STORED_LIST_KEYS.eventsRepeatable]
    : [chat.is_public ? STORED_LIST_KEYS.public : STORED_LIST_KEYS.personal];
  if (!chat.additional_data?.is_favorite) return kindKeys;
  const sub = { personal: STORED_LIST_KEYS.favoritesPersonal, public: STORED_LIST_KEYS.favoritesPublic, events: STORED_LIST_KEYS.favoritesEvents };
  return [...kindKeys, STORED_LIST_KEYS.favorites, sub[favoriteGroupOf(chat)]];
}

/**
 * The items of a search result's menu: jump, mark as read, favorites, mute, membership, and delete
 * for the creator (for public results only when the chat is not chat "1").
 */
export function searchMenuItems(chat: ChatRecord, username: string | null): ChatMenuItem[] {
  const creator = username !== null && chat.creator === username;
  const deletable = creator && !(chat.is_public && String(chat.chat_id) === UNDELETABLE_PUBLIC_CHAT_ID);
  const items: (ChatMenuItem | false)[] = [
    'jump',
    'markAsRead',
    chat.additional_data?.is_favorite ? 'removeFromFavorites' : 'addToFavorites',
    chat.additional_data?.is_muted ? 'unmute' : 'mute',
    isMember(chat) ? 'leave' : 'join',
    deletable && 'delete',
  ];
  return items.filter((item): item is ChatMenuItem => item !== false);
}
