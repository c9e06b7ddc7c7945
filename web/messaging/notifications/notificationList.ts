/**
 * What the notifications screen makes of the service's records: each record's source and kind
 * (invitation, quote, reply, mention, new message, event start, call), which records the user's
 * settings hide, the screen's filters, and what a row and its menu show. Pure functions; the
 * handle is "@" + the user's name.
 */
import type { NotificationRecord, NotificationSources, NotifiedContent, SourceField } from './notifications.api';

export const SOURCE_FIELDS: readonly SourceField[] = [
  'chat_invite',
  'blog_invite',
  'event_invite',
  'chat_message',
  'comment',
  'event',
  'call',
];

export type Source = { [F in SourceField]: { field: F; value: NotificationSources[F] } }[SourceField];

/** The record's one source object: the one its `type` names, else the first present. */
export function sourceOf(record: NotificationRecord): Source | null {
  const named = (SOURCE_FIELDS as readonly string[]).includes(record.type) ? [record.type as SourceField] : [];
  for (const field of [...named, ...SOURCE_FIELDS]) {
    const value: unknown = record[field];
    if (value !== null && typeof value === 'object') return { field, value } as Source;
  }
  return null;
}

export type NotificationKind =
  | 'chatInvite'
  | 'blogInvite'
  | 'eventInvite'
  | 'chatQuote'
  | 'chatReply'
  | 'chatMention'
  | 'chatMessage'
  | 'commentQuote'
  | 'commentReply'
  | 'commentMention'
  /** A comment that neither quotes nor names the user. */
  | 'comment'
  | 'eventStart'
  | 'missedCall'
  /** A call that was answered. */
  | 'call';

function isSet(value: unknown): boolean {
  if (value === null || value === undefined || value === '' || value === false) return false;
  return typeof value !== 'object' || Object.keys(value).length > 0;
}

function textOf(content: NotifiedContent | null | undefined): string {
  return typeof content?.text === 'string' ? content.text : '';
}

/** How a message or comment concerns the user. */
interface Address {
  quoted: boolean;
  /** The handle directly followed by a comma. */
  replyForm: boolean;
  /** The handle anywhere. */
  handle: boolean;
}

function addressOf(content: NotifiedContent | null | undefined, username: string): Address {
  const text = textOf(content);
  const handle = `@${username}`;
  const named = username !== '';
  return { quoted: isSet(content?.quote), replyForm: named && text.includes(`${handle},`), handle: named && text.includes(handle) };
}

export function classify(record: NotificationRecord, username: string): NotificationKind | null {
  const source = sourceOf(record);
  if (!source) return null;
  switch (source.field) {
    case 'chat_invite':
      return 'chatInvite';
    case 'blog_invite':
      return 'blogInvite';
    case 'event_invite':
      return 'eventInvite';
    case 'event':
      return 'eventStart';
    case 'call':
      return source.value.is_accepted ? 'call' : 'missedCall';
    case 'chat_message':
    case 'comment': {
      const address = addressOf(source.value.content, username);
      const chat = source.field === 'chat_message';
      if (address.quoted) return chat ? 'chatQuote' : 'commentQuote';
      if (address.replyForm) return chat ? 'chatReply' : 'commentReply';
      if (address.handle) return chat ? 'chatMention' : 'commentMention';
      return chat ? 'chatMessage' : 'comment';
    }
  }
}

/** Chat messages that are never listed: action lines, forwards, and empty (deleted) contents. */
export function isListed(record: NotificationRecord): boolean {
  const source = sourceOf(record);
  if (!source) return false;
  if (source.field !== 'chat_message') return true;
  const content = source.value.content;
  if (content === null || typeof content !== 'object' || Object.keys(content).length === 0) return false;
  return !isSet(content.action) && !isSet(content.forward);
}

export const NOTIFICATION_SETTINGS = [
  'stored_settings_chatInvitationNotifications',
  'stored_settings_blogInvitationNotifications',
  'stored_settings_eventInvitationNotifications',
  'stored_settings_notificationsWhenReply',
  'stored_settings_notificationsWhenQuoted',
  'stored_settings_notificationsWhenMentioned',
  'stored_settings_notificationsOfNewMessages',
  'stored_settings_notificationsOnEventStart',
  'stored_settings_missedCallNotifications',
] as const;
export type NotificationSetting = (typeof NOTIFICATION_SETTINGS)[number];
/** The stored values; anything but true (a value never stored included) hides its kind. */
export type NotificationSettings = Partial<Record<NotificationSetting, unknown>>;

interface Facts extends Address {
  field: SourceField;
}

function factsOf(record: NotificationRecord, username: string): Facts | null {
  const source = sourceOf(record);
  if (!source) return null;
  const content = source.field === 'chat_message' || source.field === 'comment' ? source.value.content : null;
  return { field: source.field, ...addressOf(content, username) };
}

const written = (f: Facts) => f.field === 'chat_message' || f.field === 'comment';
const chatQuote = (f: Facts) => f.field === 'chat_message' && f.quoted;

// What each setting hides when it is off. Quotes are a chat-message kind only; a comment that
// quotes the user is still hidden as the reply or mention its text makes it.
const HIDDEN_WHEN_OFF: Record<NotificationSetting, (f: Facts) => boolean> = {
  stored_settings_chatInvitationNotifications: (f) => f.field === 'chat_invite',
  stored_settings_blogInvitationNotifications: (f) => f.field === 'blog_invite',
  stored_settings_eventInvitationNotifications: (f) => f.field === 'event_invite',
  stored_settings_notificationsWhenReply: (f) => written(f) && f.replyForm && !chatQuote(f),
  stored_settings_notificationsWhenQuoted: chatQuote,
  stored_settings_notificationsWhenMentioned: (f) => written(f) && f.handle && !f.replyForm && !chatQuote(f),
  stored_settings_notificationsOfNewMessages: (f) => f.field === 'chat_message' && !f.handle && !f.quoted,
  stored_settings_notificationsOnEventStart: (f) => f.field === 'event',
  stored_settings_missedCallNotifications: (f) => f.field === 'call',
};

/** The records the settings let through. */
export function applySettings(records: readonly NotificationRecord[], settings: NotificationSettings, username: string): NotificationRecord[] {
  const off = NOTIFICATION_SETTINGS.filter((setting) => settings[setting] !== true);
  return records.filter((record) => {
    const facts = factsOf(record, username);
    return facts !== null && !off.some((setting) => HIDDEN_WHEN_OFF[setting](facts));
  });
}

export const FILTERS = ['invitations', 'replies', 'quotation', 'mentions', 'newMessages', 'eventsStart', 'missedCalls', 'all'] as const;
export type NotificationFilter = (typeof FILTERS)[number];

const FILTER_KINDS: Record<Exclude<NotificationFilter, 'all'>, readonly NotificationKind[]> = {
  invitations: ['chatInvite', 'blogInvite', 'eventInvite'],
  replies: ['chatReply', 'commentReply'],
  quotation: ['chatQuote'],
  mentions: ['chatMention', 'commentMention'],
  newMessages: ['chatMessage'],
  eventsStart: ['eventStart'],
  missedCalls: ['missedCall'],
};

export function applyFilter(records: readonly NotificationRecord[], filter: NotificationFilter, username: string): NotificationRecord[] {
  if (filter === 'all') return [...records];
  const kinds = FILTER_KINDS[filter];
  return records.filter((record) => {
    const kind = classify(record, username);
    return kind !== null && kinds.includes(kind);
  });
}

/** The whole way from the service's answer to the rows shown. */
export function shownNotifications(
  records: readonly NotificationRecord[],
  settings: NotificationSettings,
  filter: NotificationFilter,
  username: string,
): NotificationRecord[] {
  return applyFilter(applySettings(records.filter(isListed), settings, username), filter, username);
}

// ---- rows and menus -----------------------------------------------------------------------------

const K = 'notifications.notifications.';

export const FILTER_KEYS: Record<NotificationFilter, string> = {
  invitations: `${K}invitations`,
  replies: `${K}replies`,
  quotation: `${K}quotation`,
  mentions: `${K}mentions`,
  newMessages: `${K}new_messages`,
  eventsStart: `${K}events_start`,
  missedCalls: `${K}missed_calls`,
  all: `${K}show_all`,
};

export interface NotificationRow {
  kind: NotificationKind;
  avatar: string;
  name: string;
  /** The author ("@" + name) that the headline begins with, when it names one. */
  author: string;
  /** Catalogue key of the headline ("quoted you", "Invitation to chat", ...); empty for none. */
  headline: string;
  /** The message or comment text (rich text, to be sanitised), or empty. */
  text: string;
  /** No text but media: the row says "media file(s)". */
  media: boolean;
}

const HEADLINES: Record<NotificationKind, string> = {
  chatInvite: `${K}invitation_to_chat`,
  blogInvite: `${K}invitation_to_blog`,
  eventInvite: `${K}invitation_to_event`,
  chatQuote: `${K}quoted_you`,
  chatReply: `${K}replied_to_you`,
  chatMention: `${K}mentioned_you`,
  chatMessage: `${K}new_chat_message`,
  commentQuote: `${K}quoted_you`,
  commentReply: `${K}replied_to_you`,
  commentMention: `${K}mentioned_you`,
  comment: '',
  eventStart: `${K}event_starts_in_45_minutes`,
  missedCall: `${K}missed_call`,
  call: '',
};

const AUTHORED: readonly NotificationKind[] = ['chatQuote', 'chatReply', 'chatMention', 'commentQuote', 'commentReply', 'commentMention'];

/** The participant of a call that the row and "Call back" are about: the first one who is not the user. */
export function otherParticipant(participants: readonly { username: string }[] | undefined, username: string): string {
  return participants?.find((participant) => participant.username !== username)?.username ?? '';
}

export function rowOf(record: NotificationRecord, username: string): NotificationRow | null {
  const source = sourceOf(record);
  const kind = classify(record, username);
  if (!source || !kind) return null;
  const row: NotificationRow = { kind, avatar: '', name: '', author: '', headline: HEADLINES[kind], text: '', media: false };
  switch (source.field) {
    case 'chat_invite':
    case 'chat_message':
      row.avatar = source.value.chat_avatar ?? '';
      row.name = source.value.chat_name;
      break;
    case 'blog_invite':
    case 'comment':
      row.avatar = source.value.blog_avatar ?? '';
      row.name = source.value.blog_name;
      break;
    case 'event_invite':
    case 'event':
      row.avatar = source.value.event_avatar ?? '';
      row.name = source.value.event_name;
      break;
    case 'call': {
      const other = source.value.participants_users_data?.find((p) => p.username !== username);
      row.avatar = other?.avatar ?? '';
      row.name = other ? `@${other.username}` : '';
      break;
    }
  }
  if (source.field === 'chat_message' || source.field === 'comment') {
    if (AUTHORED.includes(kind)) row.author = `@${source.value.author}`;
    row.text = textOf(source.value.content);
    const media = source.value.content?.media;
    row.media = row.text === '' && Array.isArray(media) && media.length > 0;
  }
  return row;
}

export type RowAction = 'moreInfo' | 'accept' | 'reject' | 'delete' | 'jump' | 'callBack';

export interface RowMenu {
  header: string;
  /** In order; each item's text is `ACTION_KEYS[action]`, or `jump` for the jump item. */
  actions: RowAction[];
  jump: string;
}

export const ACTION_KEYS: Record<Exclude<RowAction, 'jump'>, string> = {
  moreInfo: `${K}more_info`,
  accept: `${K}accept`,
  reject: `${K}reject`,
  delete: `${K}delete_notification`,
  callBack: `${K}call_back`,
};

const INVITATION: RowAction[] = ['moreInfo', 'accept', 'reject', 'delete'];
const WRITTEN: RowAction[] = ['moreInfo', 'jump', 'delete'];

const MENUS: Record<NotificationKind, RowMenu> = {
  chatInvite: { header: `${K}actions_for_the_chat_invitation`, actions: INVITATION, jump: '' },
  blogInvite: { header: `${K}actions_for_the_blog_invitation`, actions: INVITATION, jump: '' },
  eventInvite: { header: `${K}actions_for_the_event_invitation`, actions: INVITATION, jump: '' },
  chatReply: { header: `${K}actions_for_the_reply`, actions: WRITTEN, jump: `${K}jump_to_reply` },
  chatMention: { header: `${K}actions_for_the_mention`, actions: WRITTEN, jump: `${K}jump_to_mention` },
  chatQuote: { header: `${K}actions_for_the_quote`, actions: WRITTEN, jump: `${K}jump_to_quote` },
  chatMessage: { header: `${K}actions_for_the_new_message`, actions: WRITTEN, jump: `${K}jump_to_message` },
  commentReply: { header: `${K}actions_for_the_reply`, actions: WRITTEN, jump: `${K}jump_to_reply` },
  commentMention: { header: `${K}actions_for_the_mention`, actions: WRITTEN, jump: `${K}jump_to_mention` },
  commentQuote: { header: `${K}actions_for_the_quote`, actions: WRITTEN, jump: `${K}jump_to_quote` },
  comment: { header: `${K}actions_for_the_mention`, actions: WRITTEN, jump: `${K}jump_to_mention` },
  eventStart: { header: `${K}actions_for_the_event_start`, actions: ['moreInfo', 'jump'], jump: `${K}jump_to_event` },
  missedCall: { header: `${K}actions_for_the_missed_call`, actions: ['moreInfo', 'callBack', 'delete'], jump: '' },
  call: { header: `${K}actions_for_the_missed_call`, actions: ['moreInfo', 'callBack', 'delete'], jump: '' },
};

export function menuOf(kind: NotificationKind): RowMenu {
  return MENUS[kind];
}

/** Where a source leads: the chat, blog, post or event it is about. */
export function targetOf(source: Source, withMessage = false): string {
  switch (source.field) {
    case 'chat_invite':
      return `/chats/chat/${source.value.chat_id}`;
    case 'chat_message':
      return `/chats/chat/${source.value.chat_id}${withMessage ? `#${source.value.message_id}` : ''}`;
    case 'blog_invite':
      return `/blogs/blog/${source.value.blog_id}`;
    case 'comment':
      return `/blogs/blog/${source.value.blog_id}/post/${source.value.post}`;
    case 'event_invite':
    case 'event':
      return `/events/event/${source.value.event_id}`;
    case 'call':
      return '';
  }
}
