/**
 * Sharing a link: the web view's share facility when it can share, otherwise (or when it throws)
 * a sheet with the address and a "Copy url" button that copies it and says so. Links point at the
 * share-link host, or its test counterpart in test builds.
 */
import { alertController, toastController } from '@ionic/vue';
import { deployment } from '@/core/config/deployment';
import { isProductionBuild } from '@/core/api/flavour';
import { t } from '@/core/i18n';

export interface ShareRequest {
  title: string;
  text: string;
  /** Path on the share-link host, such as `/chat/12`. */
  path: string;
}

export function shareLinkFor(path: string): string {
  return (isProductionBuild() ? deployment.shareLinkHost : deployment.shareLinkTestHost) + path;
}

async function copyWithNotice(url: string): Promise<void> {
  await navigator.clipboard?.writeText(url);
  const toast = await toastController.create({ message: t('components.toast-share.the_link_was_copied'), duration: 2000, position: 'bottom' });
  await toast.present();
}

export async function shareLink(request: ShareRequest): Promise<void> {
  const url = shareLinkFor(request.path);
  try {
    if (typeof navigator.share === 'function' && (!navigator.canShare || navigator.canShare({ url }))) {
      await navigator.share({ title: request.title, text: request.text, url });
      return;
    }
  } catch (error) {
    // The user closing the share sheet is not a failure.
    if (error instanceof DOMException && error.name === 'AbortError') return;
  }
  const sheet = await alertController.create({
    header: t('components.share_data.share_it_with_your_friends'),
    message: url,
    cssClass: 'share-sheet',
    buttons: [
      { text: t('components.confirm-action.cancel'), role: 'cancel' },
      { text: t('components.toast-share.copy_url'), role: 'confirm', handler: () => void copyWithNotice(url) },
    ],
  });
  await sheet.present();
}
