import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  initStorage,
  secureStorage,
  storedAccount,
  storedChats,
  storedSettings,
  storageBackendName,
  StoreDecryptError,
  setOutRouteHandler,
  getKey,
} from './index';
import { openIndexedDbBackend } from './backends';
import { deriveDeviceKey, forgetDeviceKey, INSTALLATION_ID_ITEM, osVersionFromUserAgent, sanitizeDeviceIdentifier } from './device';
import { encryptEnvelope } from './envelope';
import { encrypt, decrypt, setKeyPairCreator } from './modes';

const raw = () => openIndexedDbBackend();

beforeEach(async () => {
  await initStorage();
  await secureStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('store', () => {
  it('uses the indexed database and keeps only envelopes in it', async () => {
    expect(await storageBackendName()).toBe('indexeddb');
    await secureStorage.set('storedAccount', { stored_account_username: 'alice' });
    const sealed = await (await raw()).get('storedAccount');
    expect(sealed).toMatch(/^[0-9a-f]{32}[A-Za-z0-9+/]+=*$/);
    expect(sealed).not.toContain('alice');
    expect(await secureStorage.get('storedAccount')).toEqual({ stored_account_username: 'alice' });
    expect(await secureStorage.keys()).toEqual(['storedAccount']);
  });

  it('never writes the device key into the store or the log', async () => {
    const key = await getKey();
    const entries: string[] = [];
    const spy = vi.spyOn(console, 'log').mockImplementation((...args) => entries.push(args.join(' ')));
    await storedAccount.set('stored_account_username', 'bob');
    await storedAccount.get('stored_account_username');
    spy.mockRestore();
    const db = await raw();
    for (const k of await db.keys()) expect(await db.get(k)).not.toContain(key);
    expect(entries.join('\n')).not.toContain(key);
    expect(JSON.stringify(localStorage)).not.toContain(key);
  });

  it('rejects values that are not JSON-serialisable and keeps what was stored', async () => {
    await storedSettings.set('stored_settings_theme', 'dark');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(storedSettings.set('stored_settings_theme', cyclic)).rejects.toThrow(/JSON/);
    await expect(storedSettings.set('stored_settings_theme', undefined)).rejects.toThrow(/undefined/);
    await expect(secureStorage.set('x', () => 1)).rejects.toThrow(/JSON/);
    expect(await storedSettings.get('stored_settings_theme')).toBe('dark');
  });
});

describe('database deleted under the store', () => {
  it('the store keeps working after another party deletes its database (as the sign-out screen does)', async () => {
    await storedSettings.set('stored_settings_theme', 'dark');
    await new Promise<void>((resolve, reject) => {
      const req = indexedDB.deleteDatabase('quorbit_store');
      req.onsuccess = () => resolve();
      req.onerror = () => reject(req.error);
    });
    expect(await secureStorage.keys()).toEqual([]);
    await secureStorage.clear();
    await storedSettings.set('stored_settings_theme', 'light');
    expect(await storedSettings.get('stored_settings_theme')).toBe('light');
  });
});

describe('storage groups', () => {
  it.each([
    ['a group never written', async () => undefined],
    ['a removed key', async () => {
      await storedChats.set('stored_chats_personal', [1]);
      await storedChats.remove('stored_chats_personal');
    }],
    ['a key of another group member only', async () => storedChats.set('stored_chats_public', [])],
  ])('reads undefined for %s', async (_, prepare) => {
    await prepare();
    expect(await storedChats.get('stored_chats_personal')).toBeUndefined();
  });

  it('keeps null, false, 0 and empty text as stored', async () => {
    const values = { stored_account_avatar: null, stored_account_is_premium: false, stored_account_week_start: 0, stored_account_first_name: '' };
    for (const [k, v] of Object.entries(values)) await storedAccount.set(k, v);
    for (const [k, v] of Object.entries(values)) expect(await storedAccount.get(k)).toBe(v);
  });

  it('removing an absent key does not rewrite the group', async () => {
    await storedChats.set('stored_chats_personal', [1]);
    const before = await (await raw()).get('storedChats');
    await storedChats.remove('stored_chats_public');
    expect(await (await raw()).get('storedChats')).toBe(before);
  });

  it('clear removes only its own group', async () => {
    await storedChats.set('stored_chats_personal', [1]);
    await storedSettings.set('stored_settings_theme', 'light');
    await storedChats.clear();
    expect(await secureStorage.keys()).toEqual(['storedSettings']);
  });

  it('refuses keys of other groups with a clear error', async () => {
    await expect(storedChats.set('stored_account_access_token', 't')).rejects.toThrow(/does not belong to storedChats/);
    await expect(storedChats.get('chat_personal')).rejects.toThrow(/does not belong/);
    expect(await secureStorage.keys()).toEqual([]);
  });

  it('loses nothing when many changes of one group interleave', async () => {
    const ops: Promise<void>[] = [];
    for (let i = 0; i < 60; i++) {
      ops.push(storedChats.set(`stored_chats_chat_${i}_info`, { i }));
      if (i % 3 === 0) ops.push(storedChats.remove(`stored_chats_chat_${i}_info`));
      ops.push(storedSettings.set(`stored_settings_k${i}`, i));
    }
    await Promise.all(ops);
    const chats = (await secureStorage.get('storedChats')) as Record<string, unknown>;
    const expected = Object.fromEntries(
      Array.from({ length: 60 }, (_, i) => i).filter((i) => i % 3 !== 0).map((i) => [`stored_chats_chat_${i}_info`, { i }]),
    );
    expect(chats).toEqual(expected);
    expect(Object.keys((await secureStorage.get('storedSettings')) as object)).toHaveLength(60);
  });

  it('a read requested after a change sees the change', async () => {
    void storedChats.set('stored_chats_public', ['new']);
    expect(await storedChats.get('stored_chats_public')).toEqual(['new']);
  });

  it('one failing change does not block the changes queued after it', async () => {
    const bad = storedChats.set('stored_chats_public', BigInt(1));
    const good = storedChats.set('stored_chats_personal', ['ok']);
    await expect(bad).rejects.toThrow();
    await good;
    expect(await storedChats.get('stored_chats_personal')).toEqual(['ok']);
  });
});

describe('failure handling', () => {
  it('a value that cannot be decrypted clears the whole store and reaches the reader', async () => {
    await storedSettings.set('stored_settings_theme', 'dark');
    await (await raw()).set('storedChats', await encryptEnvelope('{}', 'ab'.repeat(32), ''));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(storedChats.get('stored_chats_personal')).rejects.toBeInstanceOf(StoreDecryptError);
    expect(console.error).toHaveBeenCalledWith('Error decrypting value', expect.anything());
    expect(await secureStorage.keys()).toEqual([]);
  });

  it('a store written under another device identity cannot be read and is cleared', async () => {
    await storedAccount.set('stored_account_username', 'carol');
    localStorage.setItem(INSTALLATION_ID_ITEM, crypto.randomUUID());
    forgetDeviceKey();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(storedAccount.get('stored_account_username')).rejects.toThrow(/cleared/);
    expect(await secureStorage.keys()).toEqual([]);
    await storedAccount.set('stored_account_username', 'carol');
    expect(await storedAccount.get('stored_account_username')).toBe('carol');
  });

  it('a device key that cannot be made fails the read and leaves the store alone', async () => {
    await storedAccount.set('stored_account_username', 'erin');
    forgetDeviceKey();
    const failing = {
      getItem: () => {
        throw new Error('local storage unavailable');
      },
    };
    vi.stubGlobal('localStorage', failing);
    await expect(storedAccount.get('stored_account_username')).rejects.toThrow('local storage unavailable');
    vi.unstubAllGlobals();
    expect(await secureStorage.keys()).toEqual(['storedAccount']);
    expect(await storedAccount.get('stored_account_username')).toBe('erin');
  });

  it('a value that decrypts to non-JSON sends the user to /out and reads as nothing', async () => {
    const handler = vi.fn();
    const unregister = setOutRouteHandler(handler);
    await storedSettings.set('stored_settings_theme', 'dark');
    await (await raw()).set('storedChats', await encryptEnvelope('{not json', await getKey(), ''));
    expect(await storedChats.get('stored_chats_personal')).toBeUndefined();
    expect(handler).toHaveBeenCalledTimes(1);
    expect(await storedSettings.get('stored_settings_theme')).toBe('dark');
    unregister();
  });
});

describe('device key', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'X11; Linux x86_64'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36', '10.15.7'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', '10.0'],
    ['Mozilla/5.0 (Linux; Android 13; Pixel 7)', '13'],
    ['curl/8.0', 'unknown'],
  ])('reads the OS version from %s', (ua, version) => {
    expect(osVersionFromUserAgent(ua)).toBe(version);
  });

  it('sanitises runs of other characters into one underscore', () => {
    expect(sanitizeDeviceIdentifier('1b4e28ba-2fa1-41d2-883f-0016d3cca427_web_X11; Linux x86_64')).toBe(
      '1b4e28ba_2fa1_41d2_883f_0016d3cca427_web_X11_Linux_x86_64',
    );
  });

  it('is the SHA-256 hex of the sanitised identifier', async () => {
    // sha256("a_b") computed independently
    const { createHash } = await import('node:crypto');
    expect(await deriveDeviceKey('a - b')).toBe(createHash('sha256').update('a_b').digest('hex'));
  });
});

describe('modes', () => {
  it('"pk" takes its passphrase from the stored private key, creating a key pair when none is stored', async () => {
    const creator = vi.fn(async () => {
      await storedAccount.set('stored_account_private_key', JSON.stringify({ d: 'D'.repeat(40) + 'tail' }));
    });
    const unregister = setKeyPairCreator(creator);
    const sealed = await encrypt('contacts', 'pk');
    expect(creator).toHaveBeenCalledTimes(1);
    expect(await decrypt(sealed, 'pk')).toBe('contacts');
    unregister();
  });

  it('"isk" without a key fails and logs the missing key', async () => {
    await expect(encrypt('x', 'isk')).rejects.toThrow(/No key/);
    await expect(decrypt('0'.repeat(32), 'isk')).rejects.toThrow(/No key/);
  });
});
