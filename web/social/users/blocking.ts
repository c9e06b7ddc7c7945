/**
 * Blocking and unblocking users. A change of who is blocked changes what the service lists
 * everywhere (chats, blogs, events, timelines, bookmarks, notifications, calls), so every cache of
 * those lists is dropped and fetched again on its next view.
 */
import {
  storedAccount,
  storedBlogs,
  storedBookmarks,
  storedCalls,
  storedChats,
  storedEvents,
  storedNotifications,
  storedTimeline,
} from '@/core/storage';
import { api_blockUser, api_unblockEveryone, api_unblockUser } from './users.api';

export const STORED_BLOCKED_USERS = 'stored_account_blocked_users';

/** The cache groups whose lists depend on who is blocked. */
export const BLOCK_AFFECTED_GROUPS = [
  storedBlogs,
  storedBookmarks,
  storedChats,
  storedEvents,
  storedTimeline,
  storedNotifications,
  storedCalls,
] as const;

export async function clearBlockAffectedCaches(): Promise<void> {
  await Promise.all(BLOCK_AFFECTED_GROUPS.map((group) => group.clear()));
}

/** Forgets the stored blocked-user list, so that its screen fetches it on the next view. */
export const removeStoredBlockedUsers = () => storedAccount.remove(STORED_BLOCKED_USERS);

/** Runs a change the service must confirm; true (and the caches dropped) once it has. */
async function changeBlocking(send: () => Promise<unknown>): Promise<boolean> {
  if (!(await send())) return false;
  await clearBlockAffectedCaches();
  return true;
}

export const blockUser = (username: string, signal?: AbortSignal) => changeBlocking(() => api_blockUser(username, signal));
export const unblockUser = (username: string, signal?: AbortSignal) => changeBlocking(() => api_unblockUser(username, signal));
export const unblockEveryone = (signal?: AbortSignal) => changeBlocking(() => api_unblockEveryone(signal));
