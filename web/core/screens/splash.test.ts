import { beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { initStorage, secureStorage, storedAccount, storedSettings } from '@/core/storage';
import { usePushLinkStore } from '@/core/push';
import { splashTarget } from './splash';

async function signIn(restore: boolean, lastUrl?: string): Promise<void> {
  await storedAccount.set('stored_account_access_token', 'access');
  await storedAccount.set('stored_account_profile', { username: 'ada' });
  await storedSettings.set('stored_settings_restoreApplicationState', restore);
  if (lastUrl !== undefined) await storedAccount.set('stored_account_session_last_url', lastUrl);
}

const decide = () => splashTarget();
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

beforeEach(async () => {
  setActivePinia(createPinia());
  await initStorage();
  await secureStorage.clear();
});

describe('splash target', () => {
  it('sends a user without token or profile to /login', async () => {
    expect(await decide()).toBe('/login');
    await storedAccount.set('stored_account_access_token', 'access');
    expect(await decide()).toBe('/login');
  });

  it.each([
    [true, '/chats/chat/12#340', '/chats/chat/12#340'],
    [true, undefined, '/timeline'],
    [false, '/chats/chat/12#340', '/timeline'],
  ])('restore %s with last address %s opens %s', async (restore, last, expected) => {
    await signIn(restore, last);
    expect(await decide()).toBe(expected);
  });

  it('follows a push link that arrives while it waits, and clears it', async () => {
    await signIn(true, '/chats/chat/12');
    const target = splashTarget();
    await sleep(350);
    usePushLinkStore().pnLink = '/blogs/blog/7/post/9#15';
    expect(await target).toBe('/blogs/blog/7/post/9#15');
    expect(usePushLinkStore().pnLink).toBeNull();
  });

  it('waits about a second for a push link, then decides without one', async () => {
    await signIn(false);
    const started = Date.now();
    expect(await splashTarget()).toBe('/timeline');
    const waited = Date.now() - started;
    expect(waited).toBeGreaterThanOrEqual(950);
    expect(waited).toBeLessThan(2500);
  });
});
