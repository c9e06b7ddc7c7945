/**
 * Reads QR codes from camera frames and from image files.
 */
import jsQR from 'jsqr';

let canvas: HTMLCanvasElement | undefined;

function context(width: number, height: number): CanvasRenderingContext2D | null {
  canvas ??= document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas.getContext('2d', { willReadFrequently: true });
}

function decodeSource(source: CanvasImageSource, width: number, height: number): string | undefined {
  if (!width || !height) return undefined;
  const ctx = context(width, height);
  if (!ctx) return undefined;
  ctx.drawImage(source, 0, 0, width, height);
  const pixels = ctx.getImageData(0, 0, width, height);
  return jsQR(pixels.data, width, height, { inversionAttempts: 'attemptBoth' })?.data || undefined;
}

/** The text of a code in the current camera frame, if one is readable. */
export function decodeQrFromVideo(video: HTMLVideoElement): string | undefined {
  if (video.readyState < video.HAVE_CURRENT_DATA) return undefined;
  return decodeSource(video, video.videoWidth, video.videoHeight);
}

/** Largest side an image is decoded at; bigger photos are scaled down first. */
const MAX_SIDE = 1600;

/** The text of a code in an image file, or undefined when none is found. */
export async function decodeQrFromFile(file: Blob): Promise<string | undefined> {
  const bitmap = await createImageBitmap(file);
  try {
    const scale = Math.min(1, MAX_SIDE / Math.max(bitmap.width, bitmap.height));
    return decodeSource(bitmap, Math.round(bitmap.width * scale), Math.round(bitmap.height * scale));
  } finally {
    bitmap.close();
  }
}
