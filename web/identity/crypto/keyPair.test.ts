import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { onLogEntry, setDebugMode } from '@/core/log';
import { storedAccount } from '@/core/storage';
import { encrypt } from '@/core/storage/modes';
import { generateContentKey, unwrapContentKey, wrapContentKey, importPrivateKey } from './content';
import {
  BACKUP_FILE_NAME,
  KeyBackupError,
  applyLoginKeys,
  createPairForPkMode,
  ensureKeyPair,
  generateKeyPair,
  keyBackupFileText,
  reloadKeyInfo,
  restoreKeyBackup,
  rotateKeys,
  setBackupOnServer,
} from './keyPair';
import * as api from './testing/keysApiDouble';
import { generateKeysAs, makeTestPair, type TestPair } from './testing/fixtures';

vi.mock('@/identity/api/keys', () => import('./testing/keysApiDouble'));

const ok = (data: unknown = {}) => ({ status: 200, data });

let old: TestPair;
let foreign: TestPair;
/** What key generation hands out, except where a test makes a real pair. */
let spare: TestPair;
let keygen: ReturnType<typeof generateKeysAs>;

beforeAll(async () => {
  [old, foreign, spare] = await Promise.all([makeTestPair(), makeTestPair(), makeTestPair()]);
}, 60_000);

async function stored() {
  return {
    publicKey: await storedAccount.get<string | null>('stored_account_public_key'),
    privateKey: await storedAccount.get<string | null>('stored_account_private_key'),
  };
}

async function useOldPair(): Promise<void> {
  await storedAccount.set('stored_account_public_key', old.publicKey);
  await storedAccount.set('stored_account_private_key', old.privateKey);
}

beforeEach(async () => {
  vi.clearAllMocks();
  api.api_saveKeys.mockResolvedValue(ok());
  await storedAccount.clear();
  keygen = generateKeysAs(spare);
});

afterEach(() => {
  keygen.mockRestore();
});

describe('making the key pair', () => {
  it('makes a 4096-bit RSA-OAEP pair with exponent 65537, stores it and publishes both halves', async () => {
    keygen.mockRestore();
    await ensureKeyPair();
    const { publicKey, privateKey } = await stored();
    const pub = JSON.parse(publicKey!) as JsonWebKey;
    const priv = JSON.parse(privateKey!) as JsonWebKey;
    expect(Buffer.from(pub.n!, 'base64url')).toHaveLength(512);
    expect(pub.e).toBe('AQAB');
    expect(pub.alg).toBe('RSA-OAEP-256');
    expect(priv.n).toBe(pub.n);
    expect(priv.d).toBeTypeOf('string');
    expect(api.api_saveKeys).toHaveBeenCalledWith({ public_key: publicKey, private_key: privateKey });
  }, 30_000);

  it('leaves a stored pair alone', async () => {
    await useOldPair();
    await ensureKeyPair();
    expect(await stored()).toEqual({ publicKey: old.publicKey, privateKey: old.privateKey });
    expect(api.api_saveKeys).not.toHaveBeenCalled();
  });

  it('gives back the public half when only the private key is left, instead of a new pair', async () => {
    await storedAccount.set('stored_account_private_key', old.privateKey);
    await ensureKeyPair();
    const { publicKey, privateKey } = await stored();
    expect(privateKey).toBe(old.privateKey);
    expect((JSON.parse(publicKey!) as JsonWebKey).n).toBe((JSON.parse(old.publicKey) as JsonWebKey).n);
  });

  it('stores the public half before the private half', async () => {
    const order: string[] = [];
    const spy = vi.spyOn(storedAccount, 'set').mockImplementation(async (key) => {
      order.push(key);
    });
    await generateKeyPair();
    spy.mockRestore();
    expect(order).toEqual(['stored_account_public_key', 'stored_account_private_key']);
  }, 30_000);
});

describe('the login key step', () => {
  it('takes the service record as it is when it has one, without a new pair', async () => {
    api.api_getKeys.mockResolvedValue(ok([{ key_id: 7, last_updated: 1, data: { public_key: old.publicKey } }]));
    await applyLoginKeys();
    expect(await stored()).toEqual({ publicKey: old.publicKey, privateKey: null });
    expect(api.api_saveKeys).not.toHaveBeenCalled();
  });

  it.each([
    { name: 'no key record', answer: ok([]) },
    { name: 'a record without data', answer: ok([{ key_id: 1, last_updated: 1, data: null }]) },
  ])('makes and publishes a pair when the service has $name', async ({ answer }) => {
    api.api_getKeys.mockResolvedValue(answer);
    await applyLoginKeys();
    const { publicKey, privateKey } = await stored();
    expect(publicKey).toBeTypeOf('string');
    expect(privateKey).toBeTypeOf('string');
    expect(api.api_saveKeys).toHaveBeenCalledTimes(1);
  }, 30_000);
});

describe('the "pk" mode key', () => {
  it('refuses to replace a published public key when only the private key is missing', async () => {
    await storedAccount.set('stored_account_public_key', old.publicKey);
    await expect(encrypt('contacts', 'pk')).rejects.toThrow(/restore it from the key backup/);
    expect(await stored()).toEqual({ publicKey: old.publicKey, privateKey: undefined });
    expect(api.api_saveKeys).not.toHaveBeenCalled();
  });

  it('makes and publishes a pair on a device without any key, then encrypts with it', async () => {
    const envelope = await encrypt('contacts', 'pk');
    expect(envelope.slice(32).startsWith('U2FsdGVkX1')).toBe(true);
    expect((await stored()).privateKey).toBeTypeOf('string');
    expect(api.api_saveKeys).toHaveBeenCalledTimes(1);
    await createPairForPkMode(); // a key is there now: nothing more happens
    expect(api.api_saveKeys).toHaveBeenCalledTimes(1);
  }, 30_000);
});

describe('the backup file', () => {
  it('holds exactly the stored private key, and restoring it stores the same text', async () => {
    await useOldPair();
    const text = await keyBackupFileText();
    expect(text).toBe(old.privateKey);
    expect(BACKUP_FILE_NAME).toBe('private_key.txt');

    await storedAccount.remove('stored_account_private_key');
    expect(await restoreKeyBackup(text)).toBe(text);
    expect((await stored()).privateKey).toBe(text);
    await expect(importPrivateKey((await stored()).privateKey!)).resolves.toBeDefined();
  });

  it.each([
    { name: 'text that is not JSON', text: () => 'not a key', error: /not a key backup/ },
    { name: 'a JSON array', text: () => '[1,2]', error: /not a key backup/ },
    { name: 'a public key', text: () => old.publicKey, error: /private RSA key/ },
    { name: 'a damaged key', text: () => JSON.stringify({ ...JSON.parse(old.privateKey), n: 'AQAB', d: 'x' }), error: /damaged/ },
    { name: 'the key of another pair', text: () => foreign.privateKey, error: /another key pair/ },
  ])('rejects $name and keeps what is stored', async ({ text, error }) => {
    await storedAccount.set('stored_account_public_key', old.publicKey);
    await storedAccount.set('stored_account_private_key', 'previous');
    const attempt = restoreKeyBackup(text());
    await expect(attempt).rejects.toBeInstanceOf(KeyBackupError);
    await expect(attempt).rejects.toThrow(error);
    expect((await stored()).privateKey).toBe('previous');
  });

  it('does not write key material into the log when a damaged file is rejected', async () => {
    const entries: string[] = [];
    setDebugMode(true);
    const stop = onLogEntry((entry) => entries.push(entry));
    const d = (JSON.parse(old.privateKey) as JsonWebKey).d!;
    // A file holding the bare `d` text: the parser's message would quote it.
    await expect(restoreKeyBackup(d)).rejects.toBeInstanceOf(KeyBackupError);
    stop();
    setDebugMode(false);
    expect(entries.some((e) => e.includes('Error reading or parsing the file:'))).toBe(true);
    expect(entries.join('\n')).not.toContain(d.slice(0, 8));
  });

  it('cannot make a backup without a private key', async () => {
    await storedAccount.set('stored_account_public_key', old.publicKey);
    await expect(keyBackupFileText()).rejects.toThrow(/No private key/);
  });
});

describe('the backup toggle', () => {
  it('off: deletes the service copy, then downloads private_key.txt holding the stored key', async () => {
    await useOldPair();
    api.api_deletePrivateKey.mockResolvedValue(ok());
    const downloads: Array<{ name: string; blob: Blob }> = [];
    const blobs = new Map<string, Blob>();
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      const url = `blob:test/${blobs.size}`;
      blobs.set(url, blob as Blob);
      return url;
    });
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      downloads.push({ name: this.download, blob: blobs.get(this.href)! });
    });
    await setBackupOnServer(false, 7);
    click.mockRestore();
    vi.mocked(URL.createObjectURL).mockRestore();

    expect(api.api_deletePrivateKey).toHaveBeenCalledWith(7, undefined);
    expect(await storedAccount.get('stored_account_store_key_backup_on_server')).toBe(false);
    expect(downloads).toHaveLength(1);
    expect(downloads[0]!.name).toBe('private_key.txt');
    expect(downloads[0]!.blob.type).toBe('text/plain');
    expect(JSON.parse(await downloads[0]!.blob.text())).toEqual(JSON.parse(old.privateKey));
  });

  it('off: refuses to delete the last copy when the device has no private key', async () => {
    await storedAccount.set('stored_account_public_key', old.publicKey);
    await storedAccount.set('stored_account_store_key_backup_on_server', true);
    await expect(setBackupOnServer(false, 7)).rejects.toThrow(/No private key/);
    expect(api.api_deletePrivateKey).not.toHaveBeenCalled();
    expect(await storedAccount.get('stored_account_store_key_backup_on_server')).toBe(true);
  });

  it('on: publishes both halves and reloads the key record', async () => {
    await useOldPair();
    api.api_getKeys.mockResolvedValue(
      ok([{ key_id: 9, last_updated: 1700000000, data: { public_key: old.publicKey, private_key: old.privateKey } }]),
    );
    const info = await setBackupOnServer(true, 9);
    expect(api.api_saveKeys).toHaveBeenCalledWith({ public_key: old.publicKey, private_key: old.privateKey }, undefined);
    expect(info).toMatchObject({ keyId: 9, lastUpdated: 1700000000, publicKey: old.publicKey, privateKey: old.privateKey });
    expect(await storedAccount.get('stored_account_store_key_backup_on_server')).toBe(true);
  });

  it('reloading keeps the device private key when the service keeps no copy', async () => {
    await useOldPair();
    api.api_getKeys.mockResolvedValue(ok([{ key_id: 9, last_updated: 5, data: { public_key: old.publicKey, private_key: null } }]));
    const info = await reloadKeyInfo();
    expect(info?.privateKey).toBe(old.privateKey);
  });
});

describe('key rotation', () => {
  async function wrappedList(count: number) {
    const keys = Array.from({ length: count }, () => generateContentKey());
    const records = await Promise.all(
      keys.map(async (k, i) => ({ chat: i, symmetric_key: await wrapContentKey(k, old.publicCrypto) })),
    );
    return { keys, records };
  }

  it.each([
    { name: 'with the backup on the service', backup: true, count: 2 },
    { name: 'with the backup withdrawn', backup: false, count: 1 },
    { name: 'with no wrapped keys', backup: true, count: 0 },
  ])('replaces the pair $name', async ({ backup, count }) => {
    await useOldPair();
    await storedAccount.set('stored_account_store_key_backup_on_server', backup);
    const { keys, records } = await wrappedList(count);
    api.api_getSymmetricKeys.mockResolvedValue(ok({ keys: records }));
    api.api_updateSymmetricKeys.mockResolvedValue(ok());
    const steps: number[] = [];

    const result = await rotateKeys(3, undefined, (step) => steps.push(step));

    expect(steps).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(api.api_getSymmetricKeys).toHaveBeenCalledWith(3, undefined);
    const [keyId, body] = api.api_updateSymmetricKeys.mock.calls[0]!;
    expect(keyId).toBe(3);
    expect(body.new_public_key).toBe(result!.publicKey);
    expect('new_private_key' in body).toBe(backup);
    if (backup) expect(body.new_private_key).toBe(result!.privateKey);
    expect(body.keys).toHaveLength(count);
    const newPrivate = await importPrivateKey(result!.privateKey);
    for (const [i, record] of (body.keys as Array<{ chat: number; symmetric_key: string }>).entries()) {
      expect(record.chat).toBe(i);
      expect(await unwrapContentKey(record.symmetric_key, newPrivate)).toEqual(keys[i]);
    }
    expect(await stored()).toEqual({ publicKey: result!.publicKey, privateKey: result!.privateKey });
    expect(result!.publicKey).not.toBe(old.publicKey);
  }, 30_000);

  it.each([
    {
      name: 'fetching the wrapped keys fails',
      setup: () => api.api_getSymmetricKeys.mockRejectedValue(new Error('503')),
      sent: false,
    },
    {
      name: 'a wrapped key was not made for the old pair',
      setup: async () => {
        const { records } = await wrappedList(1);
        const alien = await wrapContentKey(generateContentKey(), foreign.publicCrypto);
        api.api_getSymmetricKeys.mockResolvedValue(ok({ keys: [...records, { chat: 9, symmetric_key: alien }] }));
      },
      sent: false,
    },
    {
      name: 'the service refuses the new keys',
      setup: async () => {
        api.api_getSymmetricKeys.mockResolvedValue(ok({ keys: (await wrappedList(1)).records }));
        api.api_updateSymmetricKeys.mockRejectedValue(new Error('400'));
      },
      sent: true,
    },
  ])('keeps the old pair when $name', async ({ setup, sent }) => {
    await useOldPair();
    await setup();
    await expect(rotateKeys(3)).rejects.toThrow();
    expect(api.api_updateSymmetricKeys).toHaveBeenCalledTimes(sent ? 1 : 0);
    expect(await stored()).toEqual({ publicKey: old.publicKey, privateKey: old.privateKey });
  }, 30_000);

  it('does nothing when the key list yields nothing (no token or cancelled)', async () => {
    await useOldPair();
    api.api_getSymmetricKeys.mockResolvedValue(undefined);
    expect(await rotateKeys(3)).toBeUndefined();
    expect(api.api_updateSymmetricKeys).not.toHaveBeenCalled();
    expect(await stored()).toEqual({ publicKey: old.publicKey, privateKey: old.privateKey });
  });
});
