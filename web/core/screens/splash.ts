/**
 * Where the splash screen sends the user.
 */
import { storedAccount, storedSettings } from '@/core/storage';
import { usePushLinkStore } from '@/core/push';

export const PUSH_LINK_POLL_MS = 100;
export const PUSH_LINK_POLLS = 10;
export const PUSH_LINK_DELAY_MS = 1000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function absent(value: unknown): boolean {
  return value === undefined || value === null;
}

/** Waits a little for a link that a notification click may be about to leave. */
async function pendingPushLink(): Promise<string | null> {
  const store = usePushLinkStore();
  for (let polls = 0; store.pnLink === null && polls < PUSH_LINK_POLLS; polls += 1) {
    await sleep(PUSH_LINK_POLL_MS);
  }
  return store.pnLink;
}

/** The address the splash screen replaces itself with. */
export async function splashTarget(): Promise<string> {
  const token = await storedAccount.get<string>('stored_account_access_token');
  const profile = await storedAccount.get<unknown>('stored_account_profile');
  if (absent(token) || absent(profile)) return '/login';

  const link = await pendingPushLink();
  if (link === null) {
    if ((await storedSettings.get<boolean>('stored_settings_restoreApplicationState')) === true) {
      const last = await storedAccount.get<string>('stored_account_session_last_url');
      if (typeof last === 'string' && last !== '') return last;
    }
    return '/timeline';
  }

  await sleep(PUSH_LINK_DELAY_MS);
  usePushLinkStore().clearPnLink();
  return link;
}
