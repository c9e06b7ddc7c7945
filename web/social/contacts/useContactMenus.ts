/**
 * The menus of a contact row, shared by the contacts screen and the contact search (which lists
 * the same items in the opposite order).
 */
import { t } from '@/core/i18n';
import { openMenu, type MenuItem } from '@/ui/menus';
import { useOneMenu } from '@/social/components/useOneMenu';
import { useUserActions } from '@/social/users/useUserActions';
import type { ServiceContact } from './contacts.types';

/** The contacts screen starts with the profile, the search with the call. */
export type ServiceMenuOrder = 'profile-first' | 'call-first';

export function useContactMenus(signal: AbortSignal, screen: string) {
  const actions = useUserActions(signal);
  const { menuOpen, showing } = useOneMenu(screen);

  function openServiceContactMenu(contact: ServiceContact, order: ServiceMenuOrder): Promise<void> {
    return showing(async () => {
      const other = contact.username !== (await actions.me);
      const profile: MenuItem = { text: t('components.user-actions.view_user_profile'), run: () => actions.viewProfile(contact.username) };
      const others: MenuItem[] = [
        { text: t('components.user-actions.start_a_new_chat'), run: () => actions.startNewChat(contact.username), when: other },
        { text: t('components.user-actions.open_an_existing_chat'), run: () => actions.openExistingChat(contact.username), when: other },
        { text: t('components.user-actions.make_a_call'), run: () => actions.makeCall(contact.username), when: other },
      ];
      const items = order === 'profile-first' ? [profile, ...others] : [...others.reverse(), profile];
      await openMenu(t('contacts.contacts.actions_for_the_synced_contact'), items, 'contact-menu');
    });
  }

  function openSystemContactMenu(): Promise<void> {
    // Inviting somebody from the address book has no effect in this client.
    return showing(() =>
      openMenu(t('contacts.contacts.actions_for_the_system_contact'), [{ text: t('contacts.contacts.send_an_invite'), run: () => undefined }], 'contact-menu'),
    );
  }

  return { actions, menuOpen, showing, openServiceContactMenu, openSystemContactMenu };
}
