/**
 * Draws a login QR code (error-correction level H, so a fifth of it may be covered) with the
 * product logo over its centre, on a white rounded tile.
 */
import QRCode from 'qrcode';

export const QR_SIZE = 345;
export const QR_LOGO = '/images/logo.svg';
/** Share of the code's width that the logo tile covers (well within what level H restores). */
const LOGO_SHARE = 0.22;

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`The image ${src} could not be loaded`));
    image.src = src;
  });
}

export async function drawLoginQr(canvas: HTMLCanvasElement, text: string, size = QR_SIZE): Promise<void> {
  await QRCode.toCanvas(canvas, text, {
    errorCorrectionLevel: 'H',
    width: size,
    margin: 2,
    color: { dark: '#111827', light: '#ffffff' },
  });
  const context = canvas.getContext('2d');
  if (!context) return;
  let logo: HTMLImageElement;
  try {
    logo = await loadImage(QR_LOGO);
  } catch {
    return; // the code reads without the logo
  }
  const tile = Math.round(canvas.width * LOGO_SHARE);
  const x = Math.round((canvas.width - tile) / 2);
  const y = Math.round((canvas.height - tile) / 2);
  context.fillStyle = '#ffffff';
  context.beginPath();
  context.roundRect(x - 4, y - 4, tile + 8, tile + 8, 12);
  context.fill();
  const inset = Math.round(tile * 0.1);
  context.drawImage(logo, x + inset, y + inset, tile - 2 * inset, tile - 2 * inset);
}
