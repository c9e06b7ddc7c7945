/**
 * End-to-end content encryption: the content key of a secure chat or private blog, its wrapping
 * under members' RSA public keys, the per-record `specific_key` map, and encrypting and decrypting
 * content values with the AES envelope in mode "isk".
 */
import { decryptEnvelope, encryptEnvelope } from '@/core/storage/envelope';
import { storedAccount, storedChats } from '@/core/storage';
import { log } from '@/core/log';
import { api_getChatInfo, api_getPublicKeysOfUsers } from '@/identity/api/keys';
import { base64ToBytes, bytesToBase64, bytesToHex } from '@/core/storage/bytes';
import type {
  Bookmark,
  ContentKey,
  ContentRecord,
  EncryptedContent,
  KeyedContentRecord,
  ParticipantsKeys,
  RsaJwk,
  SpecificKeyMap,
  SymmetricKeyList,
  SymmetricKeyRecord,
  WordKey,
} from './types';

const RSA_OAEP = { name: 'RSA-OAEP', hash: 'SHA-256' } as const;
export const CONTENT_KEY_LENGTH = 32;

function subtle(): SubtleCrypto {
  const s = globalThis.crypto?.subtle;
  if (!s) throw new Error('Web Crypto is not available');
  return s;
}

/** JWK members that would make an import refuse the usage or extractability we ask for. */
function importableJwk(jwk: RsaJwk): JsonWebKey {
  const copy: JsonWebKey = { ...jwk };
  delete copy.key_ops;
  delete copy.ext;
  delete copy.alg;
  return copy;
}

function parseJwk(jwk: RsaJwk | string): RsaJwk {
  if (typeof jwk !== 'string') return jwk;
  const parsed: unknown = JSON.parse(jwk);
  if (!parsed || typeof parsed !== 'object') throw new Error('A key must be a JWK object');
  return parsed as RsaJwk;
}

// ---- fingerprints and keys ---------------------------------------------------------------------

/** Lower-case hex SHA-256 of "n:e", exactly as the two members stand in the JWK. */
export async function publicKeyFingerprint(jwk: RsaJwk | string): Promise<string> {
  const key = parseJwk(jwk);
  if (typeof key.n !== 'string' || typeof key.e !== 'string' || !key.n || !key.e) {
    throw new Error('A public key needs its `n` and `e` members');
  }
  const digest = await subtle().digest('SHA-256', new TextEncoder().encode(`${key.n}:${key.e}`));
  return bytesToHex(new Uint8Array(digest));
}

export function generateContentKey(): ContentKey {
  return globalThis.crypto.getRandomValues(new Uint8Array(CONTENT_KEY_LENGTH));
}

export async function importPublicKey(jwk: RsaJwk | string): Promise<CryptoKey> {
  return subtle().importKey('jwk', importableJwk(parseJwk(jwk)), RSA_OAEP, true, ['encrypt']);
}

export async function importPrivateKey(jwk: RsaJwk | string): Promise<CryptoKey> {
  const key = parseJwk(jwk);
  if (typeof key.d !== 'string') throw new Error('A private key needs its `d` member');
  return subtle().importKey('jwk', importableJwk(key), RSA_OAEP, true, ['decrypt']);
}

/** The stored private key, ready for unwrapping; null when this device holds none. */
export async function loadPrivateKey(): Promise<CryptoKey | null> {
  const text = await storedAccount.get<string | null>('stored_account_private_key');
  if (!text) return null;
  return importPrivateKey(text);
}

function keyBytes(key: ContentKey | WordKey): Uint8Array {
  if (key instanceof Uint8Array) return key;
  // 32-bit words, big-endian, up to the key's length.
  const out = new Uint8Array(key.sigBytes);
  for (let i = 0; i < key.sigBytes; i++) {
    out[i] = (key.words[i >>> 2] >>> (24 - (i % 4) * 8)) & 0xff;
  }
  return out;
}

/** RSA-OAEP (SHA-256) of the key's raw bytes, as standard Base64. */
export async function wrapContentKey(key: ContentKey | WordKey, publicKey: CryptoKey): Promise<string> {
  const cipher = await subtle().encrypt({ name: 'RSA-OAEP' }, publicKey, keyBytes(key) as BufferSource);
  return bytesToBase64(new Uint8Array(cipher));
}

/** The content key inside a wrapped key; null when either argument is missing. Damaged input throws. */
export async function unwrapContentKey(
  wrappedKey: string | null | undefined,
  privateKey: CryptoKey | null | undefined,
): Promise<ContentKey | null> {
  if (!wrappedKey || !privateKey) return null;
  const plain = await subtle().decrypt({ name: 'RSA-OAEP' }, privateKey, base64ToBytes(wrappedKey) as BufferSource);
  return new Uint8Array(plain);
}

// ---- the specific_key map ----------------------------------------------------------------------

// A map written with single quotes: the whole text is '{...}', or a member name in single quotes
// follows an opening brace or a comma.
const QUOTED_WHOLE = /^'\{[\s\S]+\}'$/;
const QUOTED_MEMBER = /[{,]\s*'[^']+'\s*:/;

function asMap(value: unknown): SpecificKeyMap | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as SpecificKeyMap) : null;
}

/** A `specific_key` value (object, JSON text, or single-quoted text) as an object; null for anything else. */
export function parseSpecificKey(value: unknown): SpecificKeyMap | null {
  if (value === null || value === undefined || value === '') return null;
  if (typeof value !== 'string') return asMap(value);
  try {
    return asMap(JSON.parse(value));
  } catch {
    if (!QUOTED_WHOLE.test(value) && !QUOTED_MEMBER.test(value)) return null;
    try {
      return asMap(JSON.parse(value.replace(/'/g, '"')));
    } catch {
      return null;
    }
  }
}

/** The fingerprint of this device's public key, or null when none is stored. */
export async function ownFingerprint(): Promise<string | null> {
  const text = await storedAccount.get<string | null>('stored_account_public_key');
  if (!text) return null;
  return publicKeyFingerprint(text);
}

function entryFor(map: unknown, fingerprint: string | null): string | null {
  if (!fingerprint) return null;
  const parsed = parseSpecificKey(map);
  const entry = parsed?.[fingerprint];
  return typeof entry === 'string' && entry ? entry : null;
}

/** The wrapped key stored for this device's public key, or null. */
export async function pickWrappedKey(map: unknown): Promise<string | null> {
  if (map === null || map === undefined || map === '') return null;
  return entryFor(map, await ownFingerprint());
}

/** True when a record says its content is encrypted (it carries a non-empty `specific_key`). */
export function hasSpecificKey(record: { specific_key?: unknown } | null | undefined): boolean {
  const value = record?.specific_key;
  return value !== null && value !== undefined && value !== '';
}

// ---- content -----------------------------------------------------------------------------------

export function isEncryptedContent(content: unknown): content is EncryptedContent {
  return (
    content !== null &&
    typeof content === 'object' &&
    typeof (content as { encrypt_data?: unknown }).encrypt_data === 'string'
  );
}

/** The envelope in mode "isk" takes the content key as its raw bytes, never as text. */
function envelopeKey(key: ContentKey): ContentKey {
  if (key.length !== CONTENT_KEY_LENGTH) throw new Error(`A content key has ${CONTENT_KEY_LENGTH} bytes`);
  return key;
}

/** The encrypted content wrapper of a content value. */
export async function encryptContent(content: unknown, key: ContentKey): Promise<EncryptedContent> {
  return { encrypt_data: await encryptEnvelope(JSON.stringify(content), envelopeKey(key), 'isk') };
}

/** The plain content; the value itself when it is not encrypted or no key is given. */
export async function decryptContent<T = unknown>(content: T, key: ContentKey | null | undefined): Promise<T | unknown> {
  if (!key || !isEncryptedContent(content)) return content;
  const text = await decryptEnvelope(content.encrypt_data, envelopeKey(key), 'isk');
  return JSON.parse(text) as unknown;
}

/** Decrypts every record's content with the one key inside `wrappedKey` (unwrapped once). */
export async function decryptRecords<R extends ContentRecord>(records: R[], wrappedKey: string | null | undefined): Promise<R[]> {
  if (!wrappedKey) return records;
  const privateKey = await loadPrivateKey();
  if (!privateKey) return records;
  const key = await unwrapContentKey(wrappedKey, privateKey);
  for (const record of records) {
    record.content = await decryptContent(record.content, key);
  }
  return records;
}

async function decryptKeyed(
  record: KeyedContentRecord | null | undefined,
  privateKey: CryptoKey,
  fingerprint: string | null,
): Promise<void> {
  if (!record || !hasSpecificKey(record)) return;
  const key = await unwrapContentKey(entryFor(record.specific_key, fingerprint), privateKey);
  record.content = await decryptContent(record.content, key);
}

/** Decrypts records that each carry their own `specific_key` (feeds mixing several blogs). */
export async function decryptRecordsEach<R extends KeyedContentRecord>(records: R[]): Promise<R[]> {
  const privateKey = await loadPrivateKey();
  if (!privateKey) return records;
  const fingerprint = await ownFingerprint();
  for (const record of records) await decryptKeyed(record, privateKey, fingerprint);
  return records;
}

/** Decrypts the bookmarked message and post of every bookmark. */
export async function decryptBookmarks<B extends Bookmark>(bookmarks: B[]): Promise<B[]> {
  const privateKey = await loadPrivateKey();
  if (!privateKey) return bookmarks;
  const fingerprint = await ownFingerprint();
  for (const bookmark of bookmarks) {
    await decryptKeyed(bookmark.bookmarked_message, privateKey, fingerprint);
    await decryptKeyed(bookmark.bookmarked_post, privateKey, fingerprint);
  }
  return bookmarks;
}

// ---- sending into a chat -----------------------------------------------------------------------

export class ContentKeyUnavailableError extends Error {
  constructor(chatId: string | number) {
    super(`The content key of encrypted chat ${chatId} is not available on this device; nothing was sent`);
    this.name = 'ContentKeyUnavailableError';
  }
}

// The chat-record fetch is never cancelled by a screen going away.
const chatInfoRequests = new AbortController();

async function chatRecord(chatId: string | number): Promise<{ specific_key?: unknown } | null> {
  const cacheKey = `stored_chats_chat_${chatId}_info`;
  const cached = await storedChats.get<{ specific_key?: unknown }>(cacheKey);
  if (cached) return cached;
  const answer = await api_getChatInfo(chatId, chatInfoRequests.signal);
  if (!answer) return null;
  await storedChats.set(cacheKey, answer.data);
  return answer.data as { specific_key?: unknown };
}

/**
 * The content as it must be sent into the chat: the encrypted wrapper for an encrypted chat,
 * the value itself for a plain one. Throws rather than let plain content reach an encrypted chat.
 */
export async function encryptForChat(content: unknown, chatId: string | number): Promise<unknown> {
  const record = await chatRecord(chatId);
  if (!record) throw new Error(`The record of chat ${chatId} could not be loaded; nothing was sent`);
  if (!hasSpecificKey(record)) return content;
  const wrapped = await pickWrappedKey(record.specific_key);
  const privateKey = wrapped ? await loadPrivateKey() : null;
  const key = await unwrapContentKey(wrapped, privateKey);
  if (!key) throw new ContentKeyUnavailableError(chatId);
  return encryptContent(content, key);
}

/**
 * The content key of a chat, unwrapped from its record (cached, or fetched and cached as
 * `encryptForChat` does); null for a plain chat or when this device cannot obtain the key.
 */
export async function chatContentKey(chatId: string | number): Promise<ContentKey | null> {
  const record = await chatRecord(chatId);
  if (!record || !hasSpecificKey(record)) return null;
  return contentKeyFromSpecificKey(record.specific_key);
}

// ---- handing keys to other members -------------------------------------------------------------

/**
 * The `participants_keys` for creating an encrypted chat or blog (pass a new content key and
 * include the user's own name) or for adding members to one (pass the existing key).
 * Every public key listed for a user gets its own entry under its fingerprint.
 */
export async function buildParticipantsKeys(
  usernames: string[],
  key: ContentKey,
  signal?: AbortSignal,
): Promise<ParticipantsKeys | undefined> {
  const answer = await api_getPublicKeysOfUsers(usernames, signal);
  if (!answer) return undefined;
  const listed = (answer.data ?? {}) as Record<string, unknown>;
  const result: ParticipantsKeys = {};
  for (const username of usernames) {
    const texts = listed[username];
    if (!Array.isArray(texts) || texts.length === 0) {
      throw new Error(`User ${username} has no public key; the content key cannot be shared with them`);
    }
    const map: SpecificKeyMap = {};
    for (const text of texts) {
      const jwk = parseJwk(text as RsaJwk | string);
      map[await publicKeyFingerprint(jwk)] = await wrapContentKey(key, await importPublicKey(jwk));
    }
    result[username] = map;
  }
  return result;
}

/** The content key of an existing encrypted chat or blog, from its `specific_key`; null when unavailable. */
export async function contentKeyFromSpecificKey(specificKey: unknown): Promise<ContentKey | null> {
  const wrapped = await pickWrappedKey(specificKey);
  if (!wrapped) return null;
  return unwrapContentKey(wrapped, await loadPrivateKey());
}

/** Every listed content key re-wrapped from the stored private key to `newPublicKey`. */
export async function rewrapContentKeys(list: SymmetricKeyList, newPublicKey: CryptoKey): Promise<SymmetricKeyRecord[]> {
  const keys = Array.isArray(list?.keys) ? list.keys : [];
  if (keys.length === 0) return keys;
  const privateKey = await loadPrivateKey();
  if (!privateKey) throw new Error('No private key is stored on this device; the content keys cannot be re-wrapped');
  // New records, so that a failure halfway leaves the caller's list as it was.
  const rewrapped: SymmetricKeyRecord[] = [];
  for (const record of keys) {
    const key = await unwrapContentKey(record.symmetric_key, privateKey);
    if (!key) throw new Error('A content key record has no wrapped key');
    rewrapped.push({ ...record, symmetric_key: await wrapContentKey(key, newPublicKey) });
  }
  log(rewrapped.length, 'crypto - rewrapContentKeys() re-wrapped keys:');
  return rewrapped;
}
