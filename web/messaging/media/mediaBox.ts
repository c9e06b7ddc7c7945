/**
 * How big media is drawn: pictures and videos take the display size their link carries.
 */
import { mediaSize } from '@/messaging/uploads/attachments';

/** The box of a picture: the link's display size, or the picture's own size when the link has none. */
export function pictureBoxStyle(url: string | undefined): Record<string, string> {
  const size = mediaSize(url);
  return size ? { width: `${size.width}px`, height: `${size.height}px` } : {};
}

// What the video player draws when the link carries no size.
export const DEFAULT_VIDEO_SIZE = { width: 640, height: 360 };

/** The frame of a video: the link's display size, or the player's default frame. */
export function videoFrame(url: string | undefined): { width: number; height: number } {
  const size = mediaSize(url);
  return size && size.height > 0 ? size : DEFAULT_VIDEO_SIZE;
}
