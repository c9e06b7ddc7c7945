import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';

const calls: string[] = [];
const validateAccessToken = vi.fn(async () => {
  calls.push('validate');
});
const api_trackScreen = vi.fn(async (body: unknown) => {
  calls.push('track ' + JSON.stringify(body));
  return undefined;
});
const setLanguage = vi.fn();
const reloadCustomTimezoneOffset = vi.fn();

vi.mock('@/core/api/tokenManagment', () => ({ validateAccessToken }));
vi.mock('@/core/api/operations/account', () => ({ api_trackScreen }));
vi.mock('@/core/i18n', () => ({ setLanguage }));
vi.mock('@/core/dates', () => ({ reloadCustomTimezoneOffset }));

const { initStorage, secureStorage, storedAccount, storedSettings } = await import('@/core/storage');
const { afterNavigation, beforeNavigation } = await import('./guards');
const { debugEntries } = await import('@/core/debug/console');
const { usePostVideoStor } = await import('@/core/media/stores');

const target = (fullPath: string, requiresAuth: boolean) => ({
  fullPath,
  path: fullPath.split(/[?#]/)[0],
  meta: { requiresAuth },
});

/** A router that is on `current` (by default the address the guard runs for). */
function routerDouble(current?: string) {
  const currentRoute = { value: { fullPath: current ?? '' } };
  return {
    currentRoute,
    replace: vi.fn(async (path: string) => {
      calls.push('replace ' + path);
    }),
  };
}

async function navigatedTo(fullPath: string, requiresAuth: boolean, current = fullPath) {
  const router = routerDouble(current);
  await afterNavigation(target(fullPath, requiresAuth), router as never);
  return router;
}

beforeEach(async () => {
  setActivePinia(createPinia());
  vi.clearAllMocks();
  calls.length = 0;
  await initStorage();
  await secureStorage.clear();
});

describe('before each navigation', () => {
  it('empties the debug console, tells the video store, switches the language and proceeds', async () => {
    debugEntries.value = ['[Log ID: 1] - old'];
    await storedSettings.set('stored_settings_language', 'ru');
    expect(await beforeNavigation(target('/chats/chat/3', true))).toBe(true);
    expect(debugEntries.value).toEqual([]);
    expect(usePostVideoStor().current_page_full_path).toBe('/chats/chat/3');
    expect(reloadCustomTimezoneOffset).toHaveBeenCalledTimes(1);
    expect(setLanguage).toHaveBeenCalledWith('ru');
  });

  it('leaves the language alone when none is stored, and never blocks on failures', async () => {
    reloadCustomTimezoneOffset.mockImplementationOnce(() => {
      throw new Error('bad offset');
    });
    vi.spyOn(storedSettings, 'get').mockRejectedValueOnce(new Error('store broken'));
    expect(await beforeNavigation(target('/timeline', true))).toBe(true);
    expect(await beforeNavigation(target('/timeline', true))).toBe(true);
    expect(setLanguage).not.toHaveBeenCalled();
  });
});

describe('after each navigation', () => {
  it('without an access token goes to /out and writes nothing for the refused address', async () => {
    await storedSettings.set('stored_settings_restoreApplicationState', true);
    await navigatedTo('/chats/chat/12', true);
    expect(calls).toEqual(['replace /out']);
    expect(await storedAccount.get('stored_account_session_last_url')).toBeUndefined();
  });

  it('validates the token first, then remembers the address with its fragment, then reports the screen', async () => {
    await storedAccount.set('stored_account_access_token', 'access');
    await storedSettings.set('stored_settings_restoreApplicationState', true);
    await navigatedTo('/chats/chat/12#340', true);
    expect(calls).toEqual(['validate', 'track {"type":"chat","type_id":12}']);
    expect(await storedAccount.get('stored_account_session_last_url')).toBe('/chats/chat/12#340');
  });

  it('goes on when validation fails', async () => {
    await storedAccount.set('stored_account_access_token', 'access');
    await storedSettings.set('stored_settings_restoreApplicationState', true);
    validateAccessToken.mockRejectedValueOnce(new Error('offline'));
    await navigatedTo('/blogs/blog/7', true);
    expect(await storedAccount.get('stored_account_session_last_url')).toBe('/blogs/blog/7');
    expect(api_trackScreen).toHaveBeenCalledWith({ type: 'blog', type_id: 7 });
  });

  it.each([
    // [restore setting, address, last address before, last address after]
    [true, '/splash', '/chats', '/chats'],
    [true, '/', '/chats', '/chats'],
    [true, '/login', '/chats', '/login'],
    [false, '/timeline', '/chats/chat/12', undefined],
    [undefined, '/timeline', '/chats/chat/12', undefined],
  ])('restore %s on %s: last address %s becomes %s', async (restore, path, before, after) => {
    if (restore !== undefined) await storedSettings.set('stored_settings_restoreApplicationState', restore);
    await storedAccount.set('stored_account_session_last_url', before);
    await navigatedTo(path, false);
    expect(await storedAccount.get('stored_account_session_last_url')).toBe(after);
    expect(validateAccessToken).not.toHaveBeenCalled();
  });

  it('does not remember an address the user has already left', async () => {
    await storedAccount.set('stored_account_access_token', 'access');
    await storedSettings.set('stored_settings_restoreApplicationState', true);
    await storedAccount.set('stored_account_session_last_url', '/chats');
    // The validation of /chats/chat/1 was still waiting when the user reached /chats/chat/2.
    await navigatedTo('/chats/chat/1', true, '/chats/chat/2');
    expect(await storedAccount.get('stored_account_session_last_url')).toBe('/chats');
    expect(api_trackScreen).toHaveBeenCalledWith({ type: 'chat', type_id: 1 });
  });

  it('does not remember an address that has no page', async () => {
    await storedSettings.set('stored_settings_restoreApplicationState', true);
    await storedAccount.set('stored_account_session_last_url', '/chats');
    await afterNavigation({ ...target('/no/such/place', false), name: 'NotFound' }, routerDouble('/no/such/place') as never);
    expect(await storedAccount.get('stored_account_session_last_url')).toBe('/chats');
  });

  it('on the sign-out screen writes nothing and reports nothing', async () => {
    await storedSettings.set('stored_settings_restoreApplicationState', true);
    const set = vi.spyOn(storedAccount, 'set');
    await navigatedTo('/out', false);
    expect(set).not.toHaveBeenCalled();
    expect(api_trackScreen).not.toHaveBeenCalled();
  });
});
