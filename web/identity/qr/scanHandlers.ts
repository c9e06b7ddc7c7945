/**
 * The scan screen hands codes that are not login codes to the feature that reads them. The
 * digital-ID feature registers its handler here; until it does, such a code gets a notice.
 */
import { alertController } from '@ionic/vue';
import { i18n } from '@/core/i18n';

type Handler = (text: string) => Promise<void>;

let digitalIdHandler: Handler | undefined;

export function setDigitalIdScanHandler(handler: Handler | undefined): void {
  digitalIdHandler = handler;
}

export async function handleDigitalIdCode(text: string): Promise<void> {
  if (digitalIdHandler) return digitalIdHandler(text);
  const alert = await alertController.create({
    message: String(i18n.global.t('scanqr.scanqr.unknown_code')),
    buttons: [String(i18n.global.t('scanqr.error.ok'))],
  });
  await alert.present();
  await alert.onDidDismiss();
}
