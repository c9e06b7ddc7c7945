/**
 * Service operations of a conversation: history, one message, read position, editing and its
 * history, tags, message bookmarks, in-chat search and posting. Content travels as the plain
 * content object or, for an encrypted chat, as the encrypted wrapper; callers decrypt.
 */
import { ApiError, generalAPI, publicAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';
import type { ChatRecord } from '@/messaging/chats/chats.api';
import type { Poll } from '@/messaging/polls/polls.api';

export interface MediaItem {
  id?: string | number;
  type: 'image' | 'video' | 'audio' | 'file';
  url?: string;
  status?: 'uploading' | 'upload' | 'loading';
  poster?: string;
  img?: string;
}

export interface LinkPreview {
  url: string;
  title?: string;
  description?: string;
  image?: string;
}

export interface QuotedUser {
  username: string;
  fullname?: string;
  avatar?: string;
}

/** Decrypted message content; every member is optional. */
export interface MessageContent {
  text?: string;
  media?: MediaItem[];
  quote?: MessageRecord;
  user?: QuotedUser;
  message_id?: string | number;
  poll?: string | number;
  forward?: { chat?: MessageRecord; post?: unknown; comment?: unknown; event?: unknown };
  ogp?: LinkPreview[];
  action?: string;
  timestamp?: string;
  encrypt_data?: string;
  [member: string]: unknown;
}

export interface Reaction {
  emoji: { emoji: string };
  count: number;
  is_my: boolean;
}

export interface MessageRecord {
  message_id: string | number;
  chat: string | number;
  author: string;
  author_avatar?: string;
  content: MessageContent;
  creation_datetime: number;
  is_edited?: boolean;
  is_deleted?: boolean;
  is_bookmarked?: boolean;
  readed_by?: { username: string; user_avatar?: string }[];
  reactions?: Reaction[];
  poll?: Poll;
  /** Set locally only on a message being forwarded. */
  chat_name?: string;
}

export interface HistoryEntry {
  change_datetime: number;
  previous_content: MessageContent;
}

const id = (value: string | number) => encodeURIComponent(String(value));
const messagePath = (chatId: string, messageId: string | number) => `/messages/v1/${id(chatId)}/message/${id(messageId)}`;

export const api_getMessages = (chatId: string, signal?: AbortSignal) =>
  request<{ data: MessageRecord[]; unread: number }>(generalAPI(signal), 'GET', `/messages/v1/${id(chatId)}/all/`, { signal });

export const api_getMessage = (chatId: string, messageId: string | number, signal?: AbortSignal) =>
  request<MessageRecord>(generalAPI(signal), 'GET', `${messagePath(chatId, messageId)}/`, { signal });

export const api_reportLastRead = (chatId: string, messageId: number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'PATCH', `/messages/v1/${id(chatId)}/last-read/`, { body: { last_message_read: messageId }, signal });

/** `announces`: the poll a poll announcement is about, which encrypted content cannot tell the service. */
export const api_createMessage = (chatId: string, content: unknown, signal?: AbortSignal, announces?: string | number) =>
  request<MessageRecord>(generalAPI(signal), 'POST', `/messages/v1/message/${id(chatId)}/create/`, {
    body: announces === undefined ? { content } : { content, poll: announces },
    signal,
  });

export interface UpdateOptions {
  not_update?: boolean;
  gallery_list?: { type: string; file: string }[];
}

export const api_updateMessage = (chatId: string, messageId: string | number, content: unknown, options: UpdateOptions = {}, signal?: AbortSignal) =>
  request<MessageRecord>(generalAPI(signal), 'PATCH', `${messagePath(chatId, messageId)}/update/`, { body: { content, ...options }, signal });

export const api_deleteMessage = (chatId: string, messageId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `${messagePath(chatId, messageId)}/delete/`, { signal });

export const api_addMessageHistory = (chatId: string, messageId: string | number, previousContent: unknown, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', `${messagePath(chatId, messageId)}/history/add/`, { body: { previous_content: previousContent }, signal });

export const api_getMessageHistory = (chatId: string, messageId: string | number, signal?: AbortSignal) =>
  request<HistoryEntry[]>(generalAPI(signal), 'GET', `${messagePath(chatId, messageId)}/history/`, { signal });

export const api_getMessageTags = (messageId: string | number, signal?: AbortSignal) =>
  request<{ tag_name: string }[]>(generalAPI(signal), 'GET', `/messages/v1/message/${id(messageId)}/tags/all/`, { signal });

export const api_addMessageTag = (messageId: string | number, tag: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/messages/v1/message/${id(messageId)}/tag/${id(tag)}/add/`, { signal });

const TAG_ALREADY_ASSIGNED = 'This tag has already been assigned';

/** Adds a tag; false when the message already has it. Other errors propagate. */
export async function addMessageTagOnce(messageId: string | number, tag: string): Promise<boolean> {
  try {
    await api_addMessageTag(messageId, tag);
    return true;
  } catch (error) {
    const detail = error instanceof ApiError ? (error.data as { detail?: unknown } | undefined)?.detail : undefined;
    if (detail === TAG_ALREADY_ASSIGNED) return false;
    throw error;
  }
}

export const api_removeMessageTag = (messageId: string | number, tag: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/messages/v1/message/${id(messageId)}/tag/${id(tag)}/remove/`, { signal });

export const api_bookmarkMessage = (chatId: string, messageId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', `/bookmarks/v1/message/${id(chatId)}/${id(messageId)}/add/`, { signal });

export const api_unbookmarkMessage = (chatId: string, messageId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/bookmarks/v1/message/${id(chatId)}/${id(messageId)}/remove/`, { signal });

export const api_searchInChat = (chatId: string, searchTerm: string, oldestFirst: boolean, signal?: AbortSignal) =>
  request<{ data: MessageRecord[] }>(generalAPI(signal), 'GET', `/messages/v1/chat/${id(chatId)}/search/`, {
    query: { search_term: searchTerm, oldest_first: oldestFirst ? 1 : 0 },
    signal,
  });

export const api_getAllAvailableChats = (signal?: AbortSignal) =>
  request<ChatRecord[]>(generalAPI(signal), 'GET', '/chats/v1/all-available-chats/', { signal });

export const api_getAuthorNames = (username: string, signal?: AbortSignal) =>
  request<{ first_name?: string; last_name?: string }>(publicAPI(signal), 'GET', `/user/v1/${id(username)}/profile/`, { signal });
