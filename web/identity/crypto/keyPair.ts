/**
 * The user's RSA key pair: making it, keeping it in `storedAccount`, publishing it, the backup file,
 * the service's backup copy, and replacing the pair (rotation) without ever losing the old one
 * before the service has accepted the new one.
 */
import { setKeyPairCreator, storedAccount } from '@/core/storage';
import { log } from '@/core/log';
import {
  api_deletePrivateKey,
  api_getKeys,
  api_getSymmetricKeys,
  api_saveKeys,
  api_updateSymmetricKeys,
  type KeyRecord,
} from '@/identity/api/keys';
import { importPrivateKey, importPublicKey, rewrapContentKeys } from './content';
import type { RsaJwk, SymmetricKeyList } from './types';

export const PUBLIC_KEY = 'stored_account_public_key';
export const PRIVATE_KEY = 'stored_account_private_key';
export const BACKUP_ON_SERVER = 'stored_account_store_key_backup_on_server';
export const BACKUP_FILE_NAME = 'private_key.txt';

export const KEY_PAIR_PARAMS: RsaHashedKeyGenParams = {
  name: 'RSA-OAEP',
  modulusLength: 4096,
  publicExponent: new Uint8Array([0x01, 0x00, 0x01]),
  hash: 'SHA-256',
};

export interface KeyPairTexts {
  publicKey: string;
  privateKey: string;
}

/** A new pair (not stored), both halves as JWK JSON text. */
export async function createKeyPairTexts(): Promise<KeyPairTexts> {
  const pair = await crypto.subtle.generateKey(KEY_PAIR_PARAMS, true, ['encrypt', 'decrypt']);
  const [publicJwk, privateJwk] = await Promise.all([
    crypto.subtle.exportKey('jwk', pair.publicKey),
    crypto.subtle.exportKey('jwk', pair.privateKey),
  ]);
  return { publicKey: JSON.stringify(publicJwk), privateKey: JSON.stringify(privateJwk) };
}

/** Makes a new pair and stores both halves, public first. */
export async function generateKeyPair(): Promise<KeyPairTexts> {
  const texts = await createKeyPairTexts();
  await storedAccount.set(PUBLIC_KEY, texts.publicKey);
  await storedAccount.set(PRIVATE_KEY, texts.privateKey);
  log('new key pair stored', 'keys - generateKeyPair()');
  return texts;
}

/** Publishes both stored halves. The request is never cancelled by a screen. */
export async function saveKeysToService(): Promise<void> {
  const publicKey = await storedAccount.get<string | null>(PUBLIC_KEY);
  const privateKey = await storedAccount.get<string | null>(PRIVATE_KEY);
  if (!publicKey || !privateKey) throw new Error('No key pair is stored to be saved');
  await api_saveKeys({ public_key: publicKey, private_key: privateKey });
}

/** The public JWK text that belongs to a private JWK text (same n and e). */
async function publicHalfOf(privateKeyText: string): Promise<string> {
  const jwk = JSON.parse(privateKeyText) as RsaJwk;
  const key = await importPublicKey({ kty: 'RSA', n: jwk.n, e: jwk.e });
  return JSON.stringify(await crypto.subtle.exportKey('jwk', key));
}

/**
 * Makes and publishes a pair when none is stored. A device that still holds its private key but
 * lost the public half gets the public half back instead of a new pair.
 */
export async function ensureKeyPair(): Promise<void> {
  const publicKey = await storedAccount.get<string | null>(PUBLIC_KEY);
  if (publicKey) return;
  const privateKey = await storedAccount.get<string | null>(PRIVATE_KEY);
  if (privateKey) {
    await storedAccount.set(PUBLIC_KEY, await publicHalfOf(privateKey));
    return;
  }
  await generateKeyPair();
  await saveKeysToService();
}

/**
 * The key step of a login by code: take the service's record when it has one (either half may be
 * null: without the service's copy only the public key arrives), else make and publish a pair.
 */
export async function applyLoginKeys(signal?: AbortSignal): Promise<void> {
  const answer = await api_getKeys(signal);
  if (!answer) return;
  const record = Array.isArray(answer.data) ? answer.data[0] : undefined;
  const data = record?.data;
  if (data && typeof data === 'object') {
    await storedAccount.set(PUBLIC_KEY, data.public_key ?? null);
    await storedAccount.set(PRIVATE_KEY, data.private_key ?? null);
    return;
  }
  await ensureKeyPair();
}

/**
 * Makes and publishes a pair for the "pk" envelope when the device has no key at all. With a
 * public key but no private key a new pair would orphan everything wrapped for the old one, so
 * the user is asked to restore the backup instead.
 */
export async function createPairForPkMode(): Promise<void> {
  if (await storedAccount.get<string | null>(PRIVATE_KEY)) return;
  if (await storedAccount.get<string | null>(PUBLIC_KEY)) {
    throw new Error('The private key is not on this device; restore it from the key backup first');
  }
  await generateKeyPair();
  await saveKeysToService();
}

setKeyPairCreator(createPairForPkMode);

// ---- backup file -------------------------------------------------------------------------------

/** The whole content of "private_key.txt": the stored private JWK text, nothing else. */
export async function keyBackupFileText(): Promise<string> {
  const privateKey = await storedAccount.get<string | null>(PRIVATE_KEY);
  if (!privateKey) throw new Error('No private key is stored on this device');
  return privateKey;
}

/** Offers "private_key.txt" for download. */
export async function downloadKeyBackup(): Promise<void> {
  const text = await keyBackupFileText();
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = BACKUP_FILE_NAME;
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}

export class KeyBackupError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'KeyBackupError';
  }
}

/**
 * Restores the private key from the text of a backup file and returns the stored text. The text
 * must be a private RSA JWK that imports, and must belong to the stored public key when there is
 * one; otherwise nothing is stored. The public key is not touched.
 */
export async function restoreKeyBackup(fileText: string): Promise<string> {
  const text = fileText.trim();
  let jwk: RsaJwk;
  try {
    const parsed: unknown = JSON.parse(text);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error('not a JSON object');
    jwk = parsed as RsaJwk;
  } catch (error) {
    // The parser's message quotes the text, which may be key material: log its kind only.
    log(error instanceof Error ? error.name : 'Error', 'Error reading or parsing the file:');
    throw new KeyBackupError('The file is not a key backup (it does not hold a JSON key)');
  }
  if (jwk.kty !== 'RSA' || typeof jwk.d !== 'string' || typeof jwk.n !== 'string') {
    throw new KeyBackupError('The file does not hold a private RSA key');
  }
  if (!(await opensWhatItsPublicHalfSeals(jwk))) {
    throw new KeyBackupError('The private key in the file is damaged');
  }
  const publicKey = await storedAccount.get<string | null>(PUBLIC_KEY);
  if (publicKey) {
    const pub = JSON.parse(publicKey) as RsaJwk;
    if (pub.n !== jwk.n || pub.e !== jwk.e) {
      throw new KeyBackupError('The backup belongs to another key pair than this account');
    }
  }
  await storedAccount.set(PRIVATE_KEY, text);
  return text;
}

/** True when the private JWK decrypts what its own public half (n, e) encrypts. */
async function opensWhatItsPublicHalfSeals(jwk: RsaJwk): Promise<boolean> {
  try {
    const privateKey = await importPrivateKey(jwk);
    const publicKey = await importPublicKey({ kty: 'RSA', n: jwk.n, e: jwk.e });
    const probe = crypto.getRandomValues(new Uint8Array(32));
    const sealed = await crypto.subtle.encrypt({ name: 'RSA-OAEP' }, publicKey, probe);
    const opened = new Uint8Array(await crypto.subtle.decrypt({ name: 'RSA-OAEP' }, privateKey, sealed));
    return opened.length === probe.length && opened.every((b, i) => b === probe[i]);
  } catch {
    return false;
  }
}

/** Reads a chosen backup file and restores it. */
export async function restoreKeyBackupFile(file: Blob): Promise<string> {
  let text: string;
  try {
    text = await file.text();
  } catch (error) {
    log(error instanceof Error ? error.name : 'Error', 'Error reading or parsing the file:');
    throw new KeyBackupError('The file could not be read');
  }
  return restoreKeyBackup(text);
}

// ---- the key page's service state --------------------------------------------------------------

export interface KeyInfo {
  keyId: number | string | null;
  /** Unix seconds of the last change, as the service reports it. */
  lastUpdated: number | null;
  publicKey: string | null;
  privateKey: string | null;
}

/** Reloads the service's key record: stores its public key, and its private key when it keeps one. */
export async function reloadKeyInfo(signal?: AbortSignal): Promise<KeyInfo | undefined> {
  const answer = await api_getKeys(signal);
  if (!answer) return undefined;
  const record: KeyRecord | undefined = Array.isArray(answer.data) ? answer.data[0] : undefined;
  if (typeof record?.data?.public_key === 'string' && record.data.public_key) {
    await storedAccount.set(PUBLIC_KEY, record.data.public_key);
  }
  if (typeof record?.data?.private_key === 'string' && record.data.private_key) {
    await storedAccount.set(PRIVATE_KEY, record.data.private_key);
  }
  return {
    keyId: record?.key_id ?? null,
    lastUpdated: record?.last_updated ?? null,
    publicKey: (await storedAccount.get<string | null>(PUBLIC_KEY)) ?? null,
    privateKey: (await storedAccount.get<string | null>(PRIVATE_KEY)) ?? null,
  };
}

export async function isBackupOnServer(): Promise<boolean> {
  return (await storedAccount.get<boolean>(BACKUP_ON_SERVER)) !== false;
}

/**
 * The backup toggle. On: publish both halves again and reload the key record. Off: delete the
 * service's copy and hand the user the backup file, which is then the only copy. Turning it off
 * needs the private key on this device, so the last copy is never deleted.
 */
export async function setBackupOnServer(
  on: boolean,
  keyId: number | string | null,
  signal?: AbortSignal,
): Promise<KeyInfo | undefined> {
  if (!on) {
    await keyBackupFileText();
    if (keyId === null || keyId === undefined || keyId === '') throw new Error('The key record is not known yet');
  }
  await storedAccount.set(BACKUP_ON_SERVER, on);
  if (on) {
    const publicKey = await storedAccount.get<string | null>(PUBLIC_KEY);
    const privateKey = await storedAccount.get<string | null>(PRIVATE_KEY);
    if (!publicKey || !privateKey) throw new Error('No key pair is stored to be saved');
    await api_saveKeys({ public_key: publicKey, private_key: privateKey }, signal);
    return reloadKeyInfo(signal);
  }
  await api_deletePrivateKey(keyId!, signal);
  await downloadKeyBackup();
  return undefined;
}

// ---- rotation ----------------------------------------------------------------------------------

export interface RotationResult {
  /** When the rotation started (ms since the epoch); shown as the last update. */
  startedAt: number;
  publicKey: string;
  privateKey: string;
}

export type RotationStep = 1 | 2 | 3 | 4 | 5 | 6 | 7;

/**
 * Replaces the key pair: fetch the user's wrapped content keys, make a new pair, re-wrap every
 * content key for it, hand both to the service, and only then store the new pair. Any failure
 * before the last step leaves the old pair in force here and on the service.
 * Resolves to undefined when the fetch yields nothing (no token or cancelled).
 */
export async function rotateKeys(
  keyId: number | string,
  signal?: AbortSignal,
  onStep?: (step: RotationStep) => void,
): Promise<RotationResult | undefined> {
  onStep?.(1);
  const startedAt = Date.now();
  onStep?.(2);
  const answer = await api_getSymmetricKeys(keyId, signal);
  if (!answer) return undefined;
  const list = (answer.data ?? { keys: [] }) as SymmetricKeyList;
  if (!Array.isArray(list.keys)) throw new Error('The service listed no content keys');
  onStep?.(3);
  const pair = await crypto.subtle.generateKey(KEY_PAIR_PARAMS, true, ['encrypt', 'decrypt']);
  onStep?.(4);
  const keys = await rewrapContentKeys(list, pair.publicKey);
  onStep?.(5);
  const publicKey = JSON.stringify(await crypto.subtle.exportKey('jwk', pair.publicKey));
  const privateKey = JSON.stringify(await crypto.subtle.exportKey('jwk', pair.privateKey));
  onStep?.(6);
  const body: { keys: typeof keys; new_public_key: string; new_private_key?: string } = {
    keys,
    new_public_key: publicKey,
  };
  if (await isBackupOnServer()) body.new_private_key = privateKey;
  // Not cancellable: once sent, the outcome must be known, or the new pair could be lost.
  const updated = await api_updateSymmetricKeys(keyId, body);
  if (!updated) throw new Error('The new keys were not sent; the old key pair stays in force');
  onStep?.(7);
  await storedAccount.set(PUBLIC_KEY, publicKey);
  await storedAccount.set(PRIVATE_KEY, privateKey);
  log('key pair replaced', 'keys - rotateKeys()');
  return { startedAt, publicKey, privateKey };
}
