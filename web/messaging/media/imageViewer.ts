/**
 * The full-screen viewer of a message's or a post's pictures.
 */
import 'photoswipe/style.css';
import { linkedMediaSize } from '@/messaging/uploads/attachments';

export interface ViewerPicture {
  src: string;
  /** The picture as drawn on the page, when it is: its natural size is the truest one. */
  element?: HTMLImageElement | null;
}

// A picture whose size is known from nowhere opens at this size and is fitted to the screen.
const FALLBACK = { width: 1200, height: 900 };

/** The size a picture is laid out at in the viewer: as loaded, else as its link says. */
export function viewerSize(picture: ViewerPicture): { width: number; height: number } {
  const element = picture.element;
  if (element && element.naturalWidth > 0 && element.naturalHeight > 0) return { width: element.naturalWidth, height: element.naturalHeight };
  const linked = linkedMediaSize(picture.src);
  return linked && linked.height > 0 ? linked : FALLBACK;
}

/** Opens the pictures full screen at `index`; the viewer closes itself. */
export async function openImageViewer(pictures: readonly ViewerPicture[], index: number): Promise<void> {
  if (!pictures.length) return;
  const { default: PhotoSwipe } = await import('photoswipe');
  const viewer = new PhotoSwipe({
    dataSource: pictures.map((picture) => ({ src: picture.src, ...viewerSize(picture), alt: '' })),
    index: Math.min(Math.max(index, 0), pictures.length - 1),
    bgOpacity: 0.92,
    showHideAnimationType: 'fade',
    wheelToZoom: true,
    mainClass: 'media-viewer',
  });
  viewer.init();
}
