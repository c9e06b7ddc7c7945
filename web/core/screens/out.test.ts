import { beforeEach, describe, expect, it, vi } from 'vitest';

// The wipe deletes the store's database, which closes the store's connection for the rest of the
// document; each test therefore loads fresh modules.
let storage: typeof import('@/core/storage');
let out: typeof import('./out');

beforeEach(async () => {
  vi.resetModules();
  storage = await import('@/core/storage');
  out = await import('./out');
  await storage.initStorage();
  await storage.secureStorage.clear();
});

async function databasesLeft(): Promise<string[]> {
  for (let tries = 0; tries < 50; tries += 1) {
    const names = (await indexedDB.databases()).map((db) => db.name ?? '');
    if (names.length === 0) return names;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return (await indexedDB.databases()).map((db) => db.name ?? '');
}

describe('sign-out wipe', () => {
  it('leaves nothing of the user in the store, the databases, local and session storage', async () => {
    const { secureStorage, storedAccount, storedChats, storedSettings } = storage;
    await storedAccount.set('stored_account_access_token', 'access');
    await storedAccount.set('stored_account_username', 'ada');
    await storedSettings.set('stored_settings_theme', 'dark');
    await storedChats.set('stored_chats_personal', [{ id: 1 }]);
    localStorage.setItem('login', 'ada');
    sessionStorage.setItem('draft', 'hello');
    const removed: string[] = [];
    const remove = secureStorage.remove.bind(secureStorage);
    vi.spyOn(secureStorage, 'remove').mockImplementation(async (key) => {
      removed.push(key);
      await remove(key);
    });

    await out.signOutWipe();

    expect(removed.sort()).toEqual(['storedAccount', 'storedChats', 'storedSettings']);
    expect(localStorage.length).toBe(0);
    expect(sessionStorage.length).toBe(0);
    expect(await databasesLeft()).toEqual([]);
    expect(window.location.pathname).toBe('/out');
  });

  it('goes on with the wipe when one key cannot be removed', async () => {
    const { secureStorage, storedAccount, storedSettings } = storage;
    await storedAccount.set('stored_account_access_token', 'access');
    await storedSettings.set('stored_settings_theme', 'dark');
    localStorage.setItem('login', 'ada');
    vi.spyOn(secureStorage, 'remove').mockRejectedValueOnce(new Error('locked'));
    const clear = vi.spyOn(secureStorage, 'clear');

    await out.signOutWipe();

    expect(clear).toHaveBeenCalled();
    expect(localStorage.length).toBe(0);
  });

  it('"Log in" loads /login as a new document', () => {
    const assign = vi.spyOn(window.location, 'assign').mockImplementation(() => undefined);
    out.loadLoginDocument();
    expect(assign).toHaveBeenCalledWith('/login');
    assign.mockRestore();
  });
});
