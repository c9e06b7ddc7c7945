/**
 * What the composer writes: the content of a new message, of an edited one, the quote's author,
 * the voice recording's file name. Pure, so every rule can be checked without a screen.
 */
import type { MediaItem, MessageContent, MessageRecord, QuotedUser } from '@/messaging/conversation/messages.api';

export const POLL_ANNOUNCEMENT_TEXT = 'Please take the poll:';

/** Empty, or only whitespace (the editor's markup and non-breaking spaces count as whitespace). */
export function isBlank(html: string): boolean {
  const text = html
    .replace(/<br\s*\/?>/gi, ' ')
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;|\u00a0/gi, ' ');
  return text.trim() === '';
}

/** The editor's text as kept: newline characters removed. */
export const withoutNewlines = (html: string) => html.replace(/[\r\n]/g, '');

export interface QuoteState {
  /** "@" + author. */
  username: string;
  displayName: string;
  avatar: string;
  messageId: string | number;
  message: MessageRecord;
}

/** A username with exactly one leading "@". */
export const atName = (username: string) => `@${username.replace(/^@+/, '')}`;

/** The quoted author's shown name: "@user First Last" when both names exist, else "@user". */
export function quotedDisplayName(username: string, names: { first_name?: string; last_name?: string } | undefined): string {
  const handle = atName(username);
  return names?.first_name && names?.last_name ? `${handle} ${names.first_name} ${names.last_name}` : handle;
}

export function quoteStateOf(message: MessageRecord): QuoteState {
  return {
    username: atName(message.author),
    displayName: atName(message.author),
    avatar: message.author_avatar ?? '',
    messageId: message.message_id,
    message,
  };
}

/** What the composer's content needs of an attachment (the full record is the uploads'). */
export interface Attachment {
  id: string;
  type: MediaItem['type'];
  /** Set for items of an edited message that were already uploaded. */
  url?: string;
}

export interface NewMessageParts {
  text: string;
  quote?: QuoteState | null;
  recordingUrl?: string | null;
  attachments?: readonly Attachment[];
  pollId?: string | number | null;
}

/** The content of a new message (before encryption). */
export function newMessageContent(parts: NewMessageParts): MessageContent {
  const content: MessageContent = { text: parts.text.trim() };
  if (parts.recordingUrl) content.media = [{ type: 'audio', url: parts.recordingUrl }];
  if (parts.quote) {
    content.user = quotedUser(parts.quote);
    content.message_id = parts.quote.messageId;
    content.quote = parts.quote.message;
  }
  if (parts.attachments?.length) content.media = parts.attachments.map(uploadingItem);
  if (parts.pollId !== undefined && parts.pollId !== null) {
    content.text = POLL_ANNOUNCEMENT_TEXT;
    content.poll = parts.pollId;
  }
  return content;
}

function quotedUser(quote: QuoteState): QuotedUser {
  // The shown name carries the handle in front; the stored full name is the rest of it.
  const fullname = quote.displayName.startsWith(quote.username) ? quote.displayName.slice(quote.username.length).trim() : quote.displayName;
  return { username: atName(quote.username), fullname, avatar: quote.avatar };
}

const uploadingItem = (attachment: Attachment): MediaItem => ({ id: attachment.id, type: attachment.type, status: 'uploading' });

/** True for a link into the storage service's personal files area, which is uploaded again on edit. */
export const isStorageFilesLink = (url: string) => /\/files\//.test(url);

/**
 * The content of an edited message: the old content with the new text, and, with attachments,
 * the media rebuilt (uploaded items stay, the rest are uploaded again).
 */
export function editedContent(old: MessageContent, text: string, attachments: readonly (Attachment | MediaItem)[], quote?: QuoteState | null): MessageContent {
  const content: MessageContent = { ...old, text: text.trim() };
  if (quote) {
    content.user = quotedUser(quote);
    content.message_id = quote.messageId;
    content.quote = quote.message;
  }
  if (attachments.length) {
    content.media = attachments.map((item) =>
      typeof item.url === 'string' && item.url !== '' && !isStorageFilesLink(item.url)
        ? (item as MediaItem)
        : { id: item.id, type: item.type, status: 'uploading' },
    );
  }
  return content;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** "rec_Dec_15_2026_14_03_09.wav": the voice recording's file name from the local date. */
export function recordingFileName(date: Date): string {
  const two = (value: number) => String(value).padStart(2, '0');
  return `rec_${MONTHS[date.getMonth()]}_${date.getDate()}_${date.getFullYear()}_${two(date.getHours())}_${two(date.getMinutes())}_${two(date.getSeconds())}.wav`;
}

/** The input prepared for replying to a user. */
export const replyText = (username: string) => `${atName(username)}, `;

/** mm:ss of a count of seconds. */
export function clockOf(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(whole / 60)).padStart(2, '0')}:${String(whole % 60).padStart(2, '0')}`;
}
