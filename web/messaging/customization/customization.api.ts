/**
 * Service operations of the screens around a chat: its gallery and the owned backgrounds it can be
 * dressed with. Statistics come from the chat operations (`api_getChatStatistics`).
 */
import { generalAPI, quorbitAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';

export type GalleryKind = 'image' | 'video' | 'audio' | 'file';

export interface GalleryItem {
  id: number | string;
  /** Link of the uploaded file. */
  file: string;
  /** Preview picture of a video. */
  poster?: string | null;
  /** Unix time in seconds. */
  creation_datetime: number;
}

/** A digital-market product as far as backgrounds need it. */
export interface OwnedProduct {
  id: number | string;
  name?: string;
  files: { file: string };
}

const id = (value: string | number) => encodeURIComponent(String(value));

export const api_getChatGallery = (chatId: string, kind: GalleryKind, signal?: AbortSignal) =>
  request<GalleryItem[]>(generalAPI(signal), 'GET', `/chats/v1/chat/${id(chatId)}/gallery/${kind}/list/`, { signal });

/** Backgrounds (type 0) the user owns (filter 0), first page. */
export const api_getOwnedBackgrounds = (signal?: AbortSignal) =>
  request<{ data: OwnedProduct[] }>(quorbitAPI(signal), 'GET', '/digital_market/v1/products/', {
    query: { filter_by: 0, type: 0, count: 0 },
    signal,
  });
