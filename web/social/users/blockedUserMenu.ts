/** A blocked user's row and its menu, on the blocked-users screen and in its search. */
import { t } from '@/core/i18n';
import { openMenu } from '@/ui/menus';
import type { PersonRowModel } from '@/social/components/people';
import type { BlockedUserEntry } from './users.api';
import { unblockUser } from './blocking';
import { userRow } from './names';
import type { UserActions } from './useUserActions';

export const blockedUserRow = (entry: BlockedUserEntry): PersonRowModel => userRow({ ...entry, username: entry.blocked });

/** `unblocked` runs once the service has unblocked the user (and the caches are dropped). */
export function openBlockedUserMenu(
  entry: BlockedUserEntry,
  actions: UserActions,
  unblocked: () => Promise<void>,
  signal: AbortSignal,
): Promise<string | null> {
  return openMenu(t('components.blocked-user.actions_for_the_blocked_user'), [
    {
      text: t('components.blocked-user.unblock_user'),
      run: async () => {
        if (await unblockUser(entry.blocked, signal)) await unblocked();
      },
    },
    { text: t('components.blocked-user.view_user_profile'), run: () => actions.viewProfile(entry.blocked) },
  ], 'blocked-user-menu');
}
