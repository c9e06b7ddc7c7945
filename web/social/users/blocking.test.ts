// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { effectScope } from 'vue';
import { useSignedInFakeService } from '@/core/api/testing/signedInService';
import { useCachedList } from '@/core/lists/useCachedList';
import {
  initStorage,
  storedAccount,
  storedBlogs,
  storedBookmarks,
  storedCalls,
  storedChats,
  storedContacts,
  storedEvents,
  storedNotifications,
  storedTimeline,
  type StorageGroup,
} from '@/core/storage';
import { blockUser, unblockEveryone, unblockUser } from './blocking';

const server = useSignedInFakeService();
const BLOCKED = '/api-general/blocked-users/v1';

beforeEach(async () => {
  await initStorage();
});

describe('blocking', () => {
  // One key in each group whose lists depend on who is blocked, and in two that do not.
  const affected: [StorageGroup, string][] = [
    [storedBlogs, 'stored_blogs_explore'],
    [storedBookmarks, 'stored_bookmarks_all'],
    [storedChats, 'stored_chats_personal'],
    [storedEvents, 'stored_events_urgent'],
    [storedTimeline, 'stored_timeline_all'],
    [storedNotifications, 'stored_notifications_all'],
    [storedCalls, 'stored_calls_history'],
  ];
  const kept: [StorageGroup, string][] = [
    [storedContacts, 'stored_contacts_quorbit'],
    [storedAccount, 'stored_account_username'],
  ];
  const values = (pairs: [StorageGroup, string][]) => Promise.all(pairs.map(([group, key]) => group.get(key)));

  beforeEach(async () => {
    for (const [group, key] of [...affected, ...kept]) await group.set(key, ['cached']);
    for (const path of ['/add/', '/bob/delete/', '/delete-all/']) server.on(`${BLOCKED}${path}`, [{ status: 200, body: {} }]);
  });

  it.each([
    ['block', () => blockUser('bob'), `POST ${BLOCKED}/add/`],
    ['unblock', () => unblockUser('bob'), `DELETE ${BLOCKED}/bob/delete/`],
    ['unblock everyone', () => unblockEveryone(), `DELETE ${BLOCKED}/delete-all/`],
  ])('%s clears the seven cache groups once the service confirmed, and nothing else', async (_case, change, request) => {
    expect(await change()).toBe(true);
    expect(server.requests.map((r) => `${r.method} ${r.path}`)).toEqual([request]);
    expect(await values(affected)).toEqual(affected.map(() => undefined));
    expect(await values(kept)).toEqual([['cached'], ['cached']]);
  });

  it('the chat list is fetched again on its next view', async () => {
    await blockUser('bob');
    let fetched = 0;
    const scope = effectScope();
    const chats = scope.run(() => useCachedList(storedChats, 'stored_chats_personal', async () => [`fetched ${++fetched}`]))!;
    await chats.load('none');
    scope.stop();
    expect([fetched, chats.items.value]).toEqual([1, ['fetched 1']]);
  });

  it.each([
    ['the service refuses', [{ status: 400, body: {} }], true],
    ['no answer (signed out)', [{ status: 200, body: {} }], false],
  ])('keeps every cache when %s', async (_case, answers, signedIn) => {
    server.on(`${BLOCKED}/add/`, answers);
    if (!signedIn) await storedAccount.remove('stored_account_access_token');
    await blockUser('bob').catch(() => undefined);
    expect(await values(affected)).toEqual(affected.map(() => ['cached']));
  });
});
