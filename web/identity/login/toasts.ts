/**
 * The toasts of the sign-in screens: errors and notices for 5 seconds at the bottom.
 */
import { toastController } from '@ionic/vue';

export const TOAST_MS = 5000;

export async function showErrorToast(message: string): Promise<void> {
  const toast = await toastController.create({
    message,
    duration: TOAST_MS,
    position: 'bottom',
    color: 'danger',
    cssClass: 'auth-toast auth-toast--error',
    icon: undefined,
  });
  await toast.present();
}

/** A notice with an "Ok" button; resolves when it is dismissed. */
export async function showNoticeToast(
  message: string,
  okText: string,
  options: { duration?: number; position?: 'top' | 'bottom' } = {},
): Promise<void> {
  const toast = await toastController.create({
    message,
    duration: options.duration ?? TOAST_MS,
    position: options.position ?? 'bottom',
    cssClass: 'auth-toast',
    buttons: [{ text: okText, role: 'cancel' }],
  });
  await toast.present();
  await toast.onDidDismiss();
}
