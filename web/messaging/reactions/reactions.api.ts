/**
 * Service operations of reactions: the catalogue the service defines, adding the user's reaction
 * to a message (which replaces an earlier one) and taking it back. Both changes answer with the
 * message's new reaction summary.
 */
import { generalAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';
import type { Reaction } from '@/messaging/conversation/messages.api';

export interface CatalogueReaction {
  reaction_id: number | string;
  /** Shown under the emoji. */
  reaction_name: string;
  reaction_data: { emoji: string };
}

const id = (value: string | number) => encodeURIComponent(String(value));

export const api_getAllReactions = (signal?: AbortSignal) =>
  request<CatalogueReaction[]>(generalAPI(signal), 'GET', '/reactions/v1/get/all/', { signal });

export const api_addReaction = (chatId: string, messageId: string | number, reactionId: string | number, signal?: AbortSignal) =>
  request<{ reactions: Reaction[] }>(generalAPI(signal), 'POST', `/messages/v1/${id(chatId)}/message/${id(messageId)}/reaction/add/`, {
    body: { reaction: reactionId },
    signal,
  });

export const api_removeMyReaction = (chatId: string, messageId: string | number, signal?: AbortSignal) =>
  request<{ reactions: Reaction[] }>(generalAPI(signal), 'DELETE', `/messages/v1/message/${id(chatId)}/reaction/${id(messageId)}/delete/`, { signal });
