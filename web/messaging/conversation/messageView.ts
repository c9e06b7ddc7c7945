/**
 * How the conversation reads its messages: what kind of row a message is, which menu items it
 * offers, what its text looks like once links are clickable and the HTML is safe, and how live
 * frames change the list. Pure functions, so the screen stays declarations.
 */
import DOMPurify from 'dompurify';
import { sanitizeHtml } from '@/ui/richText';
import { pollMenuItems, type PollMenuContext, type PollMenuItem } from '@/messaging/polls/pollView';
import { mergedRecord } from '@/messaging/reactions/reactionSummary';
import type { MessageContent, MessageRecord } from './messages.api';

export type MessageRowKind = 'deleted' | 'deletedPoll' | 'action' | 'box' | 'none';

export function messageRowKind(message: MessageRecord): MessageRowKind {
  const content: MessageContent = message.content ?? {};
  if (message.is_deleted && !content.text) return 'deleted';
  if (content.poll !== undefined && content.poll !== null && !message.poll) return 'deletedPoll';
  if (content.action) return 'action';
  if (content.text || content.media?.length || content.forward || content.quote || content.poll) return 'box';
  return 'none';
}

/** Own messages are drawn on the user's side; a bare quote or poll is not "written" by them. */
export function isOwnMessage(message: MessageRecord, username: string): boolean {
  const content = message.content ?? {};
  return message.author === username && !!(content.text || content.media?.length || content.forward);
}

export const sameMessageId = (a: string | number | null | undefined, b: string | number | null | undefined) =>
  a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b);

/** The unread divider stands before the last-read message, and only while something is unread. */
export function dividerBefore(message: MessageRecord, lastMessageId: string | number | null | undefined, unread: number): boolean {
  return unread > 0 && sameMessageId(message.message_id, lastMessageId);
}

// ---- the message menu ----------------------------------------------------------------------------

export type MessageMenuItem =
  | 'forward'
  | 'manageReactions'
  | 'copy'
  | 'quote'
  | 'reply'
  | 'share'
  | 'manageTags'
  | 'addBookmark'
  | 'removeBookmark'
  | 'saveMedia'
  | 'history'
  | 'edit'
  | 'delete'
  | 'report'
  | PollMenuItem;

export interface MessageMenuContext extends PollMenuContext {
  username: string;
  chatIsPublic: boolean;
}

/** The items of "Actions for the message", in the order shown (before "Cancel"). */
export function messageMenuItems(message: MessageRecord, context: MessageMenuContext): MessageMenuItem[] {
  const content = message.content ?? {};
  const isPoll = content.poll !== undefined && content.poll !== null;
  const fixed: MessageMenuItem[] = ['manageReactions', 'copy'];
  // A poll message offers its poll's items and none of the others.
  if (isPoll) return [...fixed, ...pollMenuItems(message, context)];
  const own = message.author === context.username;
  const firstMedia = content.media?.[0];
  const conditional: [MessageMenuItem, boolean][] = [
    ['quote', !!content.text],
    ['reply', !own],
    ['share', context.chatIsPublic],
    ['manageTags', context.chatIsPublic],
    [message.is_bookmarked ? 'removeBookmark' : 'addBookmark', context.chatIsPublic],
    ['saveMedia', !!firstMedia && firstMedia.type !== 'audio'],
    ['history', !!message.is_edited],
    ['edit', own && firstMedia?.type !== 'audio'],
    ['delete', own],
    ['report', !own],
  ];
  const items = [...fixed, ...conditional.filter(([, shown]) => shown).map(([item]) => item)];
  return content.forward ? items : ['forward', ...items];
}

// ---- text ------------------------------------------------------------------------------------------

// A URL with a scheme, a word starting "www.", or a dotted word with a 2 to 4 letter last part.
const LINK_PATTERN =
  /\b(?:(?:https?|ftp|file):\/\/[-a-z0-9+&@#/%?=~_|!:,.;]*[-a-z0-9+&@#/%=~_|]|www\.[^\s<]*[^\s<.,;:!?)]|[a-z0-9][-a-z0-9_]*(?:\.[-a-z0-9_]+)*\.[a-z]{2,4}\b)/gi;

export function linkTarget(match: string): string {
  return /^(?:https?|ftp|file):\/\//i.test(match) ? match : `http://${match}`;
}

/** The text with every link made clickable (opening in a new window), then sanitised. */
export function displayHtml(html: string): string {
  const template = document.createElement('template');
  template.innerHTML = sanitizeHtml(html);
  const walker = document.createTreeWalker(template.content, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!(node.parentElement?.closest('a'))) texts.push(node as Text);
  }
  for (const text of texts) {
    const value = text.data;
    LINK_PATTERN.lastIndex = 0;
    if (!LINK_PATTERN.test(value)) continue;
    LINK_PATTERN.lastIndex = 0;
    const pieces = document.createDocumentFragment();
    let last = 0;
    for (const match of value.matchAll(LINK_PATTERN)) {
      const start = match.index ?? 0;
      pieces.append(value.slice(last, start));
      const anchor = document.createElement('a');
      anchor.href = linkTarget(match[0]);
      anchor.target = '_blank';
      anchor.rel = 'noopener noreferrer';
      anchor.textContent = match[0];
      pieces.append(anchor);
      last = start + match[0].length;
    }
    pieces.append(value.slice(last));
    text.replaceWith(pieces);
  }
  for (const anchor of template.content.querySelectorAll('a')) {
    anchor.target = '_blank';
    anchor.rel = 'noopener noreferrer';
  }
  return sanitizeHtml(template.innerHTML);
}

const QUOTE_TAGS = ['b', 'i', 'em', 'strong', 'u', 'del', 'a', 'p', 'br', 'span'];
const QUOTE_ATTRIBUTES = ['href', 'target', 'rel', 'style'];

/** The quoting message's own text under a quote: a narrower set of tags, inline styles kept. */
export function quoteTextHtml(html: string): string {
  return DOMPurify.sanitize(html, { ALLOWED_TAGS: QUOTE_TAGS, ALLOWED_ATTR: QUOTE_ATTRIBUTES, ALLOW_DATA_ATTR: false });
}

/** Plain text of a message for the clipboard and previews. */
export function plainText(html: string | undefined): string {
  if (!html) return '';
  const template = document.createElement('template');
  template.innerHTML = sanitizeHtml(html.replace(/<br\s*\/?>/gi, '\n'));
  return template.content.textContent ?? '';
}

// ---- readers ---------------------------------------------------------------------------------------

export const READERS_SHOWN = 3;

/** Readers of the user's own last message, without the user; "..." follows beyond three. */
export function readersOf(message: MessageRecord, username: string): { avatars: string[]; more: boolean } {
  const readers = (message.readed_by ?? []).filter((reader) => reader.username !== username);
  return { avatars: readers.slice(0, READERS_SHOWN).map((reader) => reader.user_avatar ?? ''), more: readers.length > READERS_SHOWN };
}

/** Index of the user's own last message that is not deleted; -1 when none. */
export function ownLastIndex(messages: readonly MessageRecord[], username: string): number {
  for (let index = messages.length - 1; index >= 0; index -= 1) {
    const message = messages[index]!;
    if (message.author === username && !message.content?.action) return message.is_deleted ? -1 : index;
  }
  return -1;
}

// ---- tags ------------------------------------------------------------------------------------------

export const TAG_MAX_LENGTH = 42;

/** What the tag input holds as typed: leading "#"s collapse to one. */
export function collapseHashes(input: string): string {
  return input.replace(/^#+/, '#');
}

/** The tag as stored: without its leading "#" and in lower case; unchanged when it has no "#". */
export function storedTag(input: string): string {
  const collapsed = collapseHashes(input);
  return collapsed.startsWith('#') ? collapsed.slice(1).toLowerCase() : collapsed;
}

/** The tag as shown: "#" + lower case, whitespace as "_". */
export function displayedTag(tag: string): string {
  return `#${tag.toLowerCase().replace(/\s/g, '_')}`;
}

// ---- live frames ---------------------------------------------------------------------------------

export type FrameEffect =
  | { kind: 'ignored' }
  | { kind: 'leave' }
  | { kind: 'refetchChat' }
  | { kind: 'replaced'; index: number }
  | { kind: 'appended' };

/**
 * What a (decrypted) frame of the messages channel does to the open chat's list. The list is
 * changed in place; only frames of the open chat count.
 */
export function applyFrame(messages: MessageRecord[], frame: MessageRecord, chatId: string): FrameEffect {
  if (String(frame.chat) !== chatId) return { kind: 'ignored' };
  const content = frame.content ?? {};
  if (content.action === 'deleted chat') return { kind: 'leave' };
  if (content.action) return { kind: 'refetchChat' };
  // A deletion arrives as an empty content; it still replaces the shown message.
  const known = messages.findIndex((message) => sameMessageId(message.message_id, frame.message_id));
  if (known >= 0) {
    messages[known] = mergedRecord(messages[known]!, frame);
    return { kind: 'replaced', index: known };
  }
  if (!(content.text || content.media?.length || content.quote)) return { kind: 'ignored' };
  messages.push(frame);
  return { kind: 'appended' };
}

/**
 * The list after fetching the history again (the channel was away for a while): the service's
 * list, plus shown messages newer than all of it (posted or received after it was answered).
 */
export function caughtUpList(shown: MessageRecord[], fetched: MessageRecord[]): MessageRecord[] {
  const newestFetched = fetched.reduce((newest, message) => Math.max(newest, Number(message.message_id) || 0), 0);
  return [...fetched, ...shown.filter((message) => Number(message.message_id) > newestFetched)];
}

// ---- read reports ----------------------------------------------------------------------------------

export const READ_REPORT_DELAY_MS = 1000;

/**
 * Reports the read position at most once per second, and only forwards: an id at or below the
 * highest already reported in this visit is never sent.
 */
export class ReadReporter {
  private highest = 0;
  private pending: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly send: (messageId: number) => Promise<unknown>,
    private readonly isMember: () => boolean,
    private readonly delayMs = READ_REPORT_DELAY_MS,
  ) {}

  /** The last visible message changed. */
  seen(messageId: string | number | undefined): void {
    const parsed = Number.parseInt(String(messageId ?? ''), 10);
    if (!Number.isFinite(parsed)) return;
    this.pending = parsed;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), this.delayMs);
  }

  private async flush(): Promise<void> {
    this.timer = null;
    const candidate = this.pending;
    this.pending = null;
    if (candidate === null || !this.isMember() || candidate <= this.highest) return;
    const answer = await this.send(candidate);
    if (answer && candidate > this.highest) this.highest = candidate;
  }

  /** Leaving the screen: nothing pending is sent, and the next visit starts afresh. */
  reset(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.pending = null;
    this.highest = 0;
  }

  get highestReported(): number {
    return this.highest;
  }
}
