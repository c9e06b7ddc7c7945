/**
 * What a file row's menu does with the file's link: tell whether it is an image, save it, copy it.
 */
import { toastController } from '@ionic/vue';
import { t } from '@/core/i18n';

/** Whether the link loads as an image. */
export function loadsAsImage(link: string): Promise<boolean> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(true);
    image.onerror = () => resolve(false);
    image.src = link;
  });
}

function dataUrlOf(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read'));
    reader.readAsDataURL(blob);
  });
}

/** Fetches the file and saves it under `name`. */
export async function downloadFile(link: string, name: string): Promise<void> {
  const answer = await fetch(link);
  if (!answer.ok) throw new Error(`Download of ${link} failed with status ${answer.status}`);
  const anchor = document.createElement('a');
  anchor.href = await dataUrlOf(await answer.blob());
  anchor.download = name;
  anchor.click();
}

export async function copyLink(link: string): Promise<void> {
  await navigator.clipboard.writeText(link);
  const toast = await toastController.create({ message: t('components.toast-share.the_link_was_copied'), duration: 2000, position: 'bottom' });
  await toast.present();
}
