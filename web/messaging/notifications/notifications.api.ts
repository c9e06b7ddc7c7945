/**
 * Service operations of the notifications screen, with the notification record and its sources,
 * and the records that "More info" reads. Every call goes through the enterprise-aware client and
 * yields nothing when no token is stored or the request was cancelled.
 */
import { generalAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';

export interface ChatInviteSource {
  invite_id: number | string;
  chat_id: string | number;
  chat_name: string;
  chat_avatar?: string | null;
  is_public: boolean;
}

export interface BlogInviteSource {
  invite_id: number | string;
  blog_id: string | number;
  blog_name: string;
  blog_avatar?: string | null;
  is_public: boolean;
}

export interface EventInviteSource {
  invite_id: number | string;
  event_id: string | number;
  event_name: string;
  event_avatar?: string | null;
  is_public: boolean;
}

export interface NotifiedContent {
  text?: string;
  quote?: unknown;
  media?: unknown[];
  action?: unknown;
  forward?: unknown;
  [member: string]: unknown;
}

export interface ChatMessageSource {
  chat_id: string | number;
  message_id: string | number;
  chat_name: string;
  chat_avatar?: string | null;
  author: string;
  /** Plain content, or the encrypted wrapper of an encrypted chat until it is decrypted. */
  content: NotifiedContent;
}

export interface CommentSource {
  blog_id: string | number;
  post: string | number;
  blog_name: string;
  blog_avatar?: string | null;
  author: string;
  content: NotifiedContent;
}

export interface EventSource {
  event_id: string | number;
  event_name: string;
  event_avatar?: string | null;
}

export interface CallParticipant {
  username: string;
  avatar?: string | null;
  first_name?: string | null;
  last_name?: string | null;
}

export interface CallSource {
  call_id: string | number;
  participants_users_data: CallParticipant[];
  is_accepted: boolean;
}

export interface NotificationSources {
  chat_invite: ChatInviteSource;
  blog_invite: BlogInviteSource;
  event_invite: EventInviteSource;
  chat_message: ChatMessageSource;
  comment: CommentSource;
  event: EventSource;
  call: CallSource;
}

export type SourceField = keyof NotificationSources;

/** `id`, `type` and exactly one source object. */
export type NotificationRecord = { id: number | string; type: string } & Partial<NotificationSources>;

/** The records "More info" shows; only the fields the sheet reads. */
export interface ChatInfoRecord {
  chat_name: string;
  creator: string;
  creation_datetime?: number;
  additional_data?: { subscribers_count?: number };
}
export interface BlogInfoRecord {
  blog_name: string;
  blog_description: string;
  creation_datetime: string | number;
  subscribers_count: number;
}
export interface PostInfoRecord {
  author: string;
  creation_datetime: string | number;
  content?: NotifiedContent | null;
  specific_key?: unknown;
  views_count?: number;
  [member: string]: unknown;
}
export interface EventInfoRecord {
  event_name: string;
  event_location: string;
  event_start_datetime: number;
  event_end_datetime: number;
  participants?: string[];
}
export interface CallInfoRecord {
  call_datetime: number;
  participants_users_data: CallParticipant[];
}

const id = (value: string | number) => encodeURIComponent(String(value));

export const api_getAllNotifications = (signal?: AbortSignal) =>
  request<NotificationRecord[]>(generalAPI(signal), 'GET', '/notifications/v1/all/', { signal });
export const api_deleteNotification = (notificationId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/notifications/v1/${id(notificationId)}/delete/`, { signal });
export const api_deleteAllNotifications = (signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', '/notifications/v1/all/delete/', { signal });
export const api_deleteChatNotifications = (chatId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/notifications/v1/chat/${id(chatId)}/delete/`, { signal });
export const api_deleteCommentNotifications = (commentId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/notifications/v1/comment/${id(commentId)}/delete/`, { signal });
export const api_deleteEventNotifications = (eventId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/notifications/v1/event/${id(eventId)}/delete/`, { signal });

// Invitations to blogs and events; chat invitations are the chat feature's.
export const api_acceptBlogInvitation = (blogId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/invites/v1/blog/${id(blogId)}/accept/`, { signal });
export const api_rejectBlogInvitation = (blogId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/invites/v1/blog/${id(blogId)}/reject/`, { signal });
export const api_acceptEventInvitation = (eventId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/invites/v1/event/${id(eventId)}/accept/`, { signal });
export const api_rejectEventInvitation = (eventId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/invites/v1/event/${id(eventId)}/reject/`, { signal });

// What "More info" reads.
export const api_getChatInformation = (chatId: string | number, signal?: AbortSignal) =>
  request<ChatInfoRecord>(generalAPI(signal), 'GET', `/chats/v1/chat/${id(chatId)}/info/`, { signal });
export const api_getBlogInfo = (blogId: string | number, signal?: AbortSignal) =>
  request<BlogInfoRecord>(generalAPI(signal), 'GET', `/blogs/v1/blog/${id(blogId)}/info/`, { signal });
export const api_getPostInfo = (blogId: string | number, postId: string | number, signal?: AbortSignal) =>
  request<PostInfoRecord>(generalAPI(signal), 'GET', `/posts/v1/${id(blogId)}/post/${id(postId)}/info/`, { signal });
export const api_getEventInfo = (eventId: string | number, signal?: AbortSignal) =>
  request<EventInfoRecord>(generalAPI(signal), 'GET', `/events/v1/event/${id(eventId)}/info/`, { signal });
export const api_getCall = (callId: string | number, signal?: AbortSignal) =>
  request<CallInfoRecord>(generalAPI(signal), 'GET', `/calls/v1/call/${id(callId)}/`, { signal });
