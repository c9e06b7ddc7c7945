/**
 * "Add to contacts" as the profile and the global search offer it: adds the user and says how it
 * went. After a success the page reloads when the alert is closed, so every screen reads the new
 * lists.
 */
import { alertController } from '@ionic/vue';
import { t } from '@/core/i18n';
import type { UserProfile } from '@/social/users/users.api';
import { addUserToContacts, type AddOutcome } from './addToContacts';

const TEXTS: Record<AddOutcome, [header: string, message: string]> = {
  added: ['components.add-to-contacts.success', 'components.add-to-contacts.user_has_been_added_to_your_contacts'],
  duplicate: ['components.add-to-contacts.you_cant_add_this_contact', 'components.add-to-contacts.this_user_has_already_been_added_to_your_contact_list'],
};

export async function addToContactsWithAlert(
  user: UserProfile,
  signal?: AbortSignal,
  reloadPage: () => void = () => window.location.reload(),
): Promise<void> {
  const outcome = await addUserToContacts(user, signal);
  const [header, message] = TEXTS[outcome];
  const alert = await alertController.create({
    header: t(header),
    message: t(message),
    cssClass: `add-to-contacts add-to-contacts--${outcome}`,
    buttons: [{ text: t('components.add-to-contacts.ok'), role: 'cancel' }],
  });
  await alert.present();
  await alert.onDidDismiss();
  if (outcome === 'added') reloadPage();
}
