/**
 * The pure parts of taking and editing photos: what a captured picture becomes, the size and
 * type the image editor writes, and how an edited picture takes the place of its preview.
 */
import { dataUrlBytes } from './attachments';

/** A camera picture as the capture hands it over: Base64 data and its format ("jpeg", "png"). */
export interface CapturedPhoto {
  base64String: string;
  format: string;
}

export const PHOTO_FILE_NAME = 'quorbit_photo';
/** The message a capture rejects with when the user closed it; it is not an error. */
export const USER_CANCELLED = 'User cancelled photos app';
/** The image editor writes its result this many pixels wide. */
export const EDITOR_TARGET_WIDTH = 400;

export const isUserCancellation = (error: unknown) => error instanceof Error && error.message === USER_CANCELLED;

/** The captured picture as the file `quorbit_photo` of type image/ + format. */
export function photoFile(photo: CapturedPhoto): File {
  const bytes = dataUrlBytes(`data:;base64,${photo.base64String}`);
  return new File([bytes as BlobPart], PHOTO_FILE_NAME, { type: `image/${photo.format}` });
}

/** The size the editor writes a crop of `width` x `height` at: the target width, in proportion. */
export function editorOutputSize(crop: { width: number; height: number }, targetWidth = EDITOR_TARGET_WIDTH): { width: number; height: number } {
  if (!(crop.width > 0) || !(crop.height > 0)) return { width: targetWidth, height: targetWidth };
  return { width: targetWidth, height: Math.max(1, Math.round((targetWidth * crop.height) / crop.width)) };
}

/** Canvases write PNG, JPEG and WebP; other pictures are written as PNG, which keeps transparency. */
export function editorOutputType(sourceType: string): string {
  return ['image/jpeg', 'image/png', 'image/webp'].includes(sourceType) ? sourceType : 'image/png';
}

/** The edited picture as a file named like its source. */
export function editedFile(blob: Blob, source: { name: string; type: string }): File {
  return new File([blob], source.name || PHOTO_FILE_NAME, { type: blob.type || editorOutputType(source.type) });
}

/**
 * Every item previewed from `editedUrl` is previewed from `resultUrl` instead; yields how many
 * changed. Only the preview changes: what was stored to be sent stays as first chosen.
 */
export function replaceEditedPreviews(items: { url: string }[], editedUrl: string, resultUrl: string): number {
  if (editedUrl === '') return 0;
  let changed = 0;
  for (const item of items) {
    if (item.url !== editedUrl) continue;
    item.url = resultUrl;
    changed += 1;
  }
  return changed;
}
