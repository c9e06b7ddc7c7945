/**
 * Attachments before they leave the device: their ids, kinds, chunking, and the rules that read
 * sizes and names out of uploaded links.
 */
import type { MediaItem } from '@/messaging/conversation/messages.api';

/** Files travel in pieces of this many bytes; the last piece is shorter. */
export const CHUNK_SIZE = 2_097_152;

export interface Attachment {
  id: string;
  type: MediaItem['type'];
  /** An object URL for images (a preview), empty for other kinds; the link once uploaded. */
  url: string;
  chunks_list: number[];
  file: { name: string; type: string; size: number };
}

const IMAGE_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/bmp', 'image/svg+xml'];

/** The attachment kind of a MIME type: only common picture formats are images. */
export function attachmentType(mime: string): MediaItem['type'] {
  if (IMAGE_TYPES.includes(mime)) return 'image';
  if (mime.startsWith('video')) return 'video';
  if (mime.startsWith('audio')) return 'audio';
  return 'file';
}

let lastId = 0;
/** The current time in milliseconds in base 36, strictly increasing across calls. */
export function newAttachmentId(now = Date.now()): string {
  lastId = Math.max(now, lastId + 1);
  return lastId.toString(36);
}

export const chunkCount = (size: number) => Math.ceil(size / CHUNK_SIZE);

/**
 * The path a chunk is kept under on the device. The attachment's id keeps apart files of the same
 * name (every camera picture is called the same), which would otherwise overwrite each other's chunks.
 */
export const chunkPath = (attachmentId: string, fileName: string, index: number) => `${attachmentId}_${fileName}_${index}`;

/** Where an earlier version kept a chunk: under the file name alone. */
export const formerChunkPath = (fileName: string, index: number) => `${fileName}_${index}`;

/** Non-MP4 video is converted by the storage service while it is uploaded. */
export const needsConversion = (mime: string) => mime.includes('video') && mime !== 'video/mp4';

/** The size carried in a media link: its dot-separated parts at index 3 and 4 are the height and width. */
export function linkedMediaSize(url: unknown): { width: number; height: number } | null {
  if (typeof url !== 'string') return null;
  const parts = url.split('.');
  if (parts.length <= 4) return null;
  const height = Number.parseInt(parts[3]!, 10);
  const width = Number.parseInt(parts[4]!, 10);
  if (!Number.isFinite(height) || !Number.isFinite(width) || width <= 0) return null;
  return { width, height };
}

/** The display size of linked media: wide media is shown 353 px wide, in proportion. */
export function mediaSize(url: unknown): { width: number; height: number } | null {
  const size = linkedMediaSize(url);
  if (!size) return null;
  if (size.width > 393) return { width: 353, height: Math.round((353 * size.height) / size.width) };
  return size;
}

/** The stored name of an uploaded video, as replacing it after an edit names it. */
export const editedVideoFileName = (url: string) => url.split('/')[7] ?? '';

/** The multipart part name of a single media upload: name + "." + MIME subtype. */
export function mediaPartName(file: { name: string; type: string }): string {
  return `${file.name}.${file.type.split('/')[1] ?? ''}`;
}

/** Bytes of a data URL's payload. */
export function dataUrlBytes(dataUrl: string): Uint8Array {
  const base64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

/** A data URL of bytes of a MIME type. */
export function bytesDataUrl(bytes: Uint8Array, mime: string): string {
  let binary = '';
  const step = 0x8000;
  for (let index = 0; index < bytes.length; index += step) binary += String.fromCharCode(...bytes.subarray(index, index + step));
  return `data:${mime};base64,${btoa(binary)}`;
}
