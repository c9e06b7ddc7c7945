/**
 * Service operations of the chat list, chat creation, details, membership and invitations, with
 * the records they carry. Every call goes through the enterprise-aware client and yields nothing
 * when no token is stored or the request was cancelled.
 */
import { generalAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';
import type { ParticipantsKeys } from '@/identity/crypto/types';

export type ApiVersion = 'v1';

export interface MessageContent {
  text?: string;
  media?: unknown[];
  [member: string]: unknown;
}

export interface MostRecentMessage {
  content?: MessageContent | null;
  status?: 'read' | 'delivered' | string;
  /** Unix time in seconds. */
  creation_datetime?: number | string;
}

export interface ChatAdditionalData {
  is_favorite?: boolean;
  is_muted?: boolean;
  is_subscribed?: boolean;
  most_recent_message?: MostRecentMessage | null;
  event?: { event_id: number | string; event_type: 'future' | 'past' | 'repeatable' } | null;
  last_message_id?: number | string | null;
  subscribers_count?: number;
  [member: string]: unknown;
}

/** One element of every chat list; the chat-info answer has the same shape with more fields. */
export interface ChatRecord {
  chat_id: string;
  chat_name: string;
  chat_description: string;
  chat_avatar: string;
  creator: string;
  is_public: boolean;
  is_event: boolean;
  unread_messages: number;
  specific_key?: Record<string, string> | string | null;
  creation_datetime?: number;
  is_secure?: boolean;
  is_safe_mode?: boolean;
  additional_data: ChatAdditionalData;
  [member: string]: unknown;
}

export interface UserData {
  fullname?: string | null;
  avatar?: string | null;
}

export interface ParticipantRecord {
  id: number | string;
  user: string;
  user_data: UserData;
}

export interface InvitationRecord {
  invite_id: number | string;
  user: string;
  user_data: UserData;
}

export interface ChatStatistics {
  chat_name: string;
  chat_avatar: string;
  chat_messages: number;
  chat_polls: number;
  participants: number;
  creation_datetime: number;
  is_public: boolean;
}

export interface CreateChatBody {
  chat_name: string;
  chat_description: string;
  chat_avatar: string;
  participants: string[];
  is_public: boolean;
  is_secure?: true;
  participants_keys?: ParticipantsKeys;
}

const id = (value: string | number) => encodeURIComponent(String(value));

// Lists (the version segment is the caller's)
export const api_getPersonalChats = (v: ApiVersion, signal?: AbortSignal) =>
  request<ChatRecord[]>(generalAPI(signal), 'GET', `/chats/${v}/private/`, { signal });
export const api_getPublicChats = (v: ApiVersion, signal?: AbortSignal) =>
  request<ChatRecord[]>(generalAPI(signal), 'GET', `/chats/${v}/public/`, { signal });
export const api_getEventChats = (v: ApiVersion, signal?: AbortSignal) =>
  request<ChatRecord[]>(generalAPI(signal), 'GET', `/chats/${v}/events/`, { signal });
export const api_getFavoriteChats = (v: ApiVersion, signal?: AbortSignal) =>
  request<ChatRecord[]>(generalAPI(signal), 'GET', `/chats/${v}/favorites/`, { signal });
export const api_searchChats = (v: ApiVersion, searchTerm: string, signal?: AbortSignal) =>
  request<{ data: ChatRecord[] }>(generalAPI(signal), 'GET', `/chats/${v}/search/`, { query: { search_term: searchTerm }, signal });

// One chat's state for the user
export const api_markChatAsRead = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/chats/v1/chat/${id(chatId)}/mark-as-read/`, { signal });
export const api_markAllChatsAsRead = (signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', '/chats/v1/mark-as-read/', { signal });
export const api_addChatToFavorites = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/chats/v1/chat/${id(chatId)}/add-to-favorites/`, { signal });
export const api_removeChatFromFavorites = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/chats/v1/chat/${id(chatId)}/remove-from-favorites/`, { signal });
export const api_muteChat = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/chats/v1/chat/${id(chatId)}/mute/`, { signal });
export const api_unmuteChat = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/chats/v1/chat/${id(chatId)}/unmute/`, { signal });
export const api_joinChat = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', `/chats/v1/chat/${id(chatId)}/join/`, { signal });
export const api_leaveChat = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/chats/v1/chat/${id(chatId)}/leave/`, { signal });

// Creation, details, administration
export const api_createChat = (body: CreateChatBody, signal?: AbortSignal) =>
  request<{ chat_id: string | number }>(generalAPI(signal), 'POST', '/chats/v1/chat/create/', { body, signal });
export const api_getChat = (chatId: string, signal?: AbortSignal) =>
  request<ChatRecord>(generalAPI(signal), 'GET', `/chats/v1/chat/${id(chatId)}/`, { signal });
export const api_updateChat = (
  chatId: string,
  body: { chat_avatar: string; chat_name: string; chat_description: string },
  signal?: AbortSignal,
) => request<ChatRecord>(generalAPI(signal), 'PATCH', `chats/v1/chat/${id(chatId)}/update/`, { body, signal });
export const api_deleteChat = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/chats/v1/chat/${id(chatId)}/delete/`, { signal });
export const api_getChatStatistics = (chatId: string, signal?: AbortSignal) =>
  request<ChatStatistics>(generalAPI(signal), 'GET', `/chats/v1/chat/${id(chatId)}/statistics/`, { signal });
export const api_getChatParticipants = (chatId: string, signal?: AbortSignal) =>
  request<ParticipantRecord[]>(generalAPI(signal), 'GET', `/chats/v1/chat/${id(chatId)}/participants/`, { signal });
export const api_removeChatParticipant = (chatId: string, username: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/chats/v1/chat/${id(chatId)}/participant/${id(username)}/delete/`, { signal });
export const api_approveChatInSafeMode = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/chats/v1/chat/${id(chatId)}/approve/`, { signal });
export const api_removeChatFromSafeMode = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/chats/v1/chat/${id(chatId)}/approve/remove/`, { signal });

// Invitations to a chat
export const api_sendChatInvitations = (
  chatId: string,
  body: { participants: string[]; participants_keys?: ParticipantsKeys },
  signal?: AbortSignal,
) => request(generalAPI(signal), 'POST', `/invites/v1/chat/${id(chatId)}/send/batch/`, { body, signal });
export const api_getSentChatInvitations = (v: ApiVersion, chatId: string, signal?: AbortSignal) =>
  request<InvitationRecord[]>(generalAPI(signal), 'GET', `/invites/${v}/chat/${id(chatId)}/sent/`, { signal });
export const api_cancelChatInvitation = (chatId: string, inviteId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/invites/v1/chat/${id(chatId)}/cancel/${id(inviteId)}/`, { signal });
export const api_acceptChatInvitation = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/invites/v1/chat/${id(chatId)}/accept/`, { signal });
export const api_rejectChatInvitation = (chatId: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', `/invites/v1/chat/${id(chatId)}/reject/`, { signal });

/** The personal chats the user shares with another user ("Open an existing chat" on a profile). */
export const api_getPersonalChatsWithUser = (username: string, signal?: AbortSignal) =>
  request<ChatRecord[]>(generalAPI(signal), 'GET', `/chats/v1/private/with/${id(username)}/`, { signal });
