/**
 * The shared confirmation and error dialogs, and the alert for content shared into the app.
 */
import { alertController } from '@ionic/vue';
import { i18n } from '@/core/i18n';

const t = (key: string): string => String(i18n.global.t(key));

export const DIALOG_CLASS = 'alert-confirm-action';

/** Asks for confirmation; true exactly when the dialog was closed by the confirm button. */
export async function confirmAction(message: string, confirmText: string): Promise<boolean> {
  const alert = await alertController.create({
    header: t('components.confirm-action.action_confirmation'),
    message,
    cssClass: DIALOG_CLASS,
    buttons: [
      { text: t('components.confirm-action.cancel'), role: 'cancel' },
      { text: confirmText, role: 'confirm' },
    ],
  });
  await alert.present();
  const { role } = await alert.onDidDismiss();
  return role === 'confirm';
}

/** Shows an error with only the cancel button; always resolves to false. */
export async function showError(message: string): Promise<false> {
  const alert = await alertController.create({
    header: t('components.confirm-action.error'),
    message,
    cssClass: DIALOG_CLASS,
    buttons: [{ text: t('components.confirm-action.cancel'), role: 'cancel' }],
  });
  await alert.present();
  await alert.onDidDismiss();
  return false;
}

/** Text of the "shareReceived" event's detail for the alert (objects as JSON). */
export function describeShared(detail: unknown): string {
  if (typeof detail === 'string') return detail;
  try {
    return JSON.stringify(detail) ?? String(detail);
  } catch {
    return String(detail);
  }
}

/** The alert shown when a host hands shared content to the application. */
export async function showShareReceived(detail: unknown): Promise<void> {
  const alert = await alertController.create({
    header: 'A share received',
    message: 'Shared data: ' + describeShared(detail),
    buttons: ['Action'],
  });
  await alert.present();
}
