import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createHash } from 'node:crypto';
import CryptoJS from 'crypto-js';
import { storedAccount, storedChats } from '@/core/storage';
import { encryptEnvelope } from '@/core/storage/envelope';
import {
  ContentKeyUnavailableError,
  buildParticipantsKeys,
  chatContentKey,
  decryptBookmarks,
  decryptContent,
  decryptRecords,
  decryptRecordsEach,
  encryptForChat,
  generateContentKey,
  parseSpecificKey,
  pickWrappedKey,
  publicKeyFingerprint,
  rewrapContentKeys,
  unwrapContentKey,
  wrapContentKey,
} from './content';
import * as api from './testing/keysApiDouble';
import { makeTestPair, privatePem, publicPem, type TestPair } from './testing/fixtures';

vi.mock('@/identity/api/keys', () => import('./testing/keysApiDouble'));

let me: TestPair;
let other: TestPair;
let myFingerprint: string;
let otherFingerprint: string;

beforeAll(async () => {
  [me, other] = await Promise.all([makeTestPair(), makeTestPair()]);
  myFingerprint = await publicKeyFingerprint(me.publicKey);
  otherFingerprint = await publicKeyFingerprint(other.publicKey);
}, 60_000);

async function signInAs(pair: TestPair | null, withPrivate = true): Promise<void> {
  await storedAccount.clear();
  await storedChats.clear();
  if (!pair) return;
  await storedAccount.set('stored_account_public_key', pair.publicKey);
  if (withPrivate) await storedAccount.set('stored_account_private_key', pair.privateKey);
}

beforeEach(async () => {
  vi.clearAllMocks();
  await signInAs(me);
});

/** An encrypted record as the service would send it to `me` and `other`. */
async function encryptedFor(content: unknown, key: Uint8Array, pairs: TestPair[] = [me, other]) {
  const specific_key: Record<string, string> = {};
  for (const pair of pairs) {
    specific_key[await publicKeyFingerprint(pair.publicKey)] = await wrapContentKey(key, pair.publicCrypto);
  }
  const encrypt_data = await encryptEnvelope(JSON.stringify(content), key, 'isk');
  return { specific_key, content: { encrypt_data } };
}

describe('publicKeyFingerprint', () => {
  it('is the hex SHA-256 of "n:e" whatever the order and extra members of the JWK', async () => {
    const jwk = JSON.parse(me.publicKey) as Record<string, unknown>;
    const expected = createHash('sha256').update(`${jwk.n as string}:${jwk.e as string}`).digest('hex');
    const reordered = JSON.stringify({ e: jwk.e, kty: 'RSA', n: jwk.n });
    const forms = [me.publicKey, jwk, reordered, { n: jwk.n, e: jwk.e }, { ...jwk, key_ops: ['encrypt'], alg: 'X' }];
    for (const form of forms) expect(await publicKeyFingerprint(form as string)).toBe(expected);
    expect(expected).toMatch(/^[0-9a-f]{64}$/);
    expect(otherFingerprint).not.toBe(expected);
  });

  it.each([{ kty: 'RSA' }, { n: 'abc' }, { n: '', e: 'AQAB' }])('refuses a key without n and e: %j', async (jwk) => {
    await expect(publicKeyFingerprint(jwk)).rejects.toThrow(/`n` and `e`/);
  });
});

describe('the specific_key map', () => {
  const WRAPPED = 'V1JBUFBFRA==';
  const cases: Array<{ name: string; map: () => unknown; expected: string | null }> = [
    { name: 'an object', map: () => ({ [myFingerprint]: WRAPPED, other: 'x' }), expected: WRAPPED },
    { name: 'JSON text', map: () => JSON.stringify({ other: 'x', [myFingerprint]: WRAPPED }), expected: WRAPPED },
    { name: 'single-quoted text', map: () => `{'other': 'x', '${myFingerprint}': '${WRAPPED}'}`, expected: WRAPPED },
    { name: 'single quotes after a brace only', map: () => `{'${myFingerprint}':'${WRAPPED}'}`, expected: WRAPPED },
    { name: 'a map without my fingerprint', map: () => ({ [otherFingerprint]: WRAPPED }), expected: null },
    { name: 'text that is no map', map: () => 'hello', expected: null },
    { name: 'damaged single-quoted text', map: () => `{'${myFingerprint}': '${WRAPPED}'`, expected: null },
    { name: 'a JSON array', map: () => JSON.stringify([WRAPPED]), expected: null },
    { name: 'an empty entry', map: () => ({ [myFingerprint]: '' }), expected: null },
    { name: 'null', map: () => null, expected: null },
    { name: 'empty text', map: () => '', expected: null },
  ];

  it.each(cases)('picks my wrapped key from $name', async ({ map, expected }) => {
    expect(await pickWrappedKey(map())).toBe(expected);
  });

  it('picks nothing without a stored public key', async () => {
    await signInAs(null);
    expect(await pickWrappedKey({ [myFingerprint]: WRAPPED })).toBeNull();
  });

  it('recovers the whole-quoted form only when it still parses', () => {
    expect(parseSpecificKey(`'{}'`)).toBeNull(); // becomes the JSON text "{}", not a map
    expect(parseSpecificKey(`{ 'a' : 'b' }`)).toEqual({ a: 'b' });
  });
});

describe('wrapping content keys', () => {
  it('round-trips 32 bytes, from bytes and from 32-bit words, into 684 Base64 characters', async () => {
    const key = generateContentKey();
    expect(key).toHaveLength(32);
    const hex = Buffer.from(key).toString('hex');
    for (const form of [key, CryptoJS.enc.Hex.parse(hex)]) {
      const wrapped = await wrapContentKey(form, me.publicCrypto);
      expect(wrapped).toMatch(/^[A-Za-z0-9+/]{683}=$/);
      expect(await unwrapContentKey(wrapped, me.privateCrypto)).toEqual(key);
    }
  });

  it('fails for a key wrapped for someone else, and yields null without arguments', async () => {
    const wrapped = await wrapContentKey(generateContentKey(), other.publicCrypto);
    await expect(unwrapContentKey(wrapped, me.privateCrypto)).rejects.toThrow();
    await expect(unwrapContentKey('not base64!', me.privateCrypto)).rejects.toThrow();
    expect(await unwrapContentKey(null, me.privateCrypto)).toBeNull();
    expect(await unwrapContentKey(wrapped, null)).toBeNull();
  });
});

describe('interoperability with OpenSSL', () => {
  const oaep = ['-pkeyopt', 'rsa_padding_mode:oaep', '-pkeyopt', 'rsa_oaep_md:sha256', '-pkeyopt', 'rsa_mgf1_md:sha256'];

  it('OpenSSL unwraps our wrapped key, and we unwrap what OpenSSL wrapped', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'quorbit-oaep-'));
    try {
      writeFileSync(join(dir, 'private.pem'), await privatePem(me));
      writeFileSync(join(dir, 'public.pem'), await publicPem(me));

      const ours = generateContentKey();
      writeFileSync(join(dir, 'ours.bin'), Buffer.from(await wrapContentKey(ours, me.publicCrypto), 'base64'));
      const plain = execFileSync('openssl', [
        'pkeyutl', '-decrypt', '-inkey', join(dir, 'private.pem'), '-in', join(dir, 'ours.bin'), ...oaep,
      ]);
      expect(new Uint8Array(plain)).toEqual(ours);

      const theirs = generateContentKey();
      writeFileSync(join(dir, 'theirs.key'), theirs);
      const wrapped = execFileSync('openssl', [
        'pkeyutl', '-encrypt', '-pubin', '-inkey', join(dir, 'public.pem'), '-in', join(dir, 'theirs.key'), ...oaep,
      ]);
      expect(await unwrapContentKey(wrapped.toString('base64'), me.privateCrypto)).toEqual(theirs);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('decrypting content', () => {
  it('passes plain content through every operation, with or without a key', async () => {
    const key = generateContentKey();
    const plain = { text: 'hello' };
    expect(await decryptContent(plain, key)).toBe(plain);
    expect(await decryptContent(plain, null)).toBe(plain);
    const { specific_key } = await encryptedFor({}, key);
    const records = [{ content: plain, specific_key }];
    expect((await decryptRecords(records, specific_key[myFingerprint]))[0]!.content).toBe(plain);
    expect((await decryptRecordsEach(records))[0]!.content).toBe(plain);
    const bookmarks = [{ bookmarked_message: { content: plain, specific_key }, bookmarked_post: null }];
    expect((await decryptBookmarks(bookmarks))[0]!.bookmarked_message!.content).toBe(plain);
  });

  it('leaves encrypted content as it is without a key, and fails loudly on a wrong key', async () => {
    const record = await encryptedFor({ text: 'secret' }, generateContentKey());
    expect(await decryptContent(record.content, null)).toBe(record.content);
    await expect(decryptContent(record.content, generateContentKey())).rejects.toThrow();
  });

  it('decrypts a list with one unwrap, keeping the order', async () => {
    const key = generateContentKey();
    const records = await Promise.all([1, 2, 3].map((n) => encryptedFor({ text: `m${n}` }, key)));
    records.push({ specific_key: {}, content: { text: 'plain' } as never });
    const spy = vi.spyOn(crypto.subtle, 'decrypt');
    await decryptRecords(records, records[0]!.specific_key[myFingerprint]);
    const rsaCalls = spy.mock.calls.filter(([algorithm]) => (algorithm as Algorithm).name === 'RSA-OAEP');
    spy.mockRestore();
    expect(rsaCalls).toHaveLength(1);
    expect(records.map((r) => r.content)).toEqual([{ text: 'm1' }, { text: 'm2' }, { text: 'm3' }, { text: 'plain' }]);
  });

  it.each([
    { name: 'no private key is stored', setup: () => signInAs(me, false), wrapped: true },
    { name: 'no wrapped key is given', setup: async () => {}, wrapped: false },
  ])('leaves a list unchanged when $name', async ({ setup, wrapped }) => {
    const record = await encryptedFor({ text: 'x' }, generateContentKey());
    const content = record.content;
    await setup();
    await decryptRecords([record], wrapped ? record.specific_key[myFingerprint] : null);
    expect(record.content).toBe(content);
  });

  it('decrypts records of several blogs each with its own key; one without my entry stays encrypted', async () => {
    const a = await encryptedFor({ text: 'blog a' }, generateContentKey());
    const b = await encryptedFor({ text: 'blog b' }, generateContentKey());
    const notMine = await encryptedFor({ text: 'not mine' }, generateContentKey(), [other]);
    const plain = { content: { text: 'public post' } };
    const out = await decryptRecordsEach<Record<string, unknown>>([a, plain, b, notMine]);
    expect(out.map((r) => r.content)).toEqual([
      { text: 'blog a' },
      { text: 'public post' },
      { text: 'blog b' },
      notMine.content,
    ]);
    expect((notMine.content as { encrypt_data?: string }).encrypt_data).toBeTypeOf('string');
  });

  it('decrypts the bookmarked message and post of each bookmark', async () => {
    const message = await encryptedFor({ text: 'a message' }, generateContentKey());
    const post = await encryptedFor({ text: 'a post' }, generateContentKey());
    const bookmarks = [
      { id: 1, bookmarked_message: message, bookmarked_post: null },
      { id: 2, bookmarked_message: null, bookmarked_post: { ...post, specific_key: JSON.stringify(post.specific_key) } },
    ];
    const out = await decryptBookmarks(bookmarks);
    expect(out.map((b) => b.id)).toEqual([1, 2]);
    expect(out[0]!.bookmarked_message!.content).toEqual({ text: 'a message' });
    expect(out[1]!.bookmarked_post!.content).toEqual({ text: 'a post' });
  });
});

describe('encryptForChat', () => {
  const content = { text: 'hi', media: [] };

  async function cacheChat(chatId: number, record: unknown): Promise<void> {
    await storedChats.set(`stored_chats_chat_${chatId}_info`, record);
  }

  it('returns the content unchanged for a chat that is not encrypted', async () => {
    for (const specific_key of [undefined, null, '']) {
      await cacheChat(1, { chat_id: 1, specific_key });
      expect(await encryptForChat(content, 1)).toBe(content);
    }
  });

  it('wraps the content for an encrypted chat so another member can read it', async () => {
    const key = generateContentKey();
    const { specific_key } = await encryptedFor({}, key);
    await cacheChat(2, { chat_id: 2, specific_key: JSON.stringify(specific_key) });
    const sent = (await encryptForChat(content, 2)) as { encrypt_data: string };
    expect(Object.keys(sent)).toEqual(['encrypt_data']);
    expect(sent.encrypt_data).toMatch(/^[0-9a-f]{32}[A-Za-z0-9+/]+=*$/);
    expect(sent.encrypt_data.slice(32).startsWith('U2FsdGVkX1')).toBe(false);

    await signInAs(other);
    const otherKey = await unwrapContentKey(specific_key[otherFingerprint], other.privateCrypto);
    expect(await decryptContent(sent, otherKey)).toEqual(content);
  });

  it.each([
    { name: 'the map has no entry for me', pairs: () => [other], privateKey: true },
    { name: 'the map is empty', pairs: () => [], privateKey: true },
    { name: 'no private key is stored', pairs: () => [me, other], privateKey: false },
  ])('refuses to send into an encrypted chat when $name', async ({ pairs, privateKey }) => {
    const { specific_key } = await encryptedFor({}, generateContentKey(), pairs());
    await signInAs(me, privateKey);
    await cacheChat(3, { chat_id: 3, specific_key });
    await expect(encryptForChat(content, 3)).rejects.toBeInstanceOf(ContentKeyUnavailableError);
  });

  it('fetches and caches the chat record when it is not cached', async () => {
    const { specific_key } = await encryptedFor({}, generateContentKey());
    api.api_getChatInfo.mockResolvedValue({ status: 200, data: { chat_id: 4, specific_key } });
    const sent = await encryptForChat(content, 4);
    expect(sent).toHaveProperty('encrypt_data');
    expect(api.api_getChatInfo).toHaveBeenCalledWith(4, expect.any(AbortSignal));
    expect(await storedChats.get('stored_chats_chat_4_info')).toEqual({ chat_id: 4, specific_key });
    await encryptForChat(content, 4);
    expect(api.api_getChatInfo).toHaveBeenCalledTimes(1);
  });

  it('refuses when the chat record cannot be loaded', async () => {
    api.api_getChatInfo.mockResolvedValue(undefined);
    await expect(encryptForChat(content, 5)).rejects.toThrow(/nothing was sent/);
  });
  it('the same record yields the key for reading: the chat key, or null for a plain chat or no entry of mine', async () => {
    const key = generateContentKey();
    await cacheChat(6, { chat_id: 6, specific_key: (await encryptedFor({}, key)).specific_key });
    expect(await chatContentKey(6)).toEqual(key);
    await cacheChat(7, { chat_id: 7, specific_key: null });
    expect(await chatContentKey(7)).toBeNull();
    await cacheChat(8, { chat_id: 8, specific_key: (await encryptedFor({}, key, [other])).specific_key });
    expect(await chatContentKey(8)).toBeNull();
  });
});

describe('sharing and re-wrapping keys', () => {
  it('builds participants_keys with one entry per listed public key', async () => {
    const key = generateContentKey();
    api.api_getPublicKeysOfUsers.mockResolvedValue({
      status: 200,
      data: { alice: [me.publicKey, other.publicKey], bob: [other.publicKey] },
    });
    const result = await buildParticipantsKeys(['alice', 'bob'], key);
    expect(api.api_getPublicKeysOfUsers).toHaveBeenCalledWith(['alice', 'bob'], undefined);
    expect(Object.keys(result!.alice!).sort()).toEqual([myFingerprint, otherFingerprint].sort());
    expect(await unwrapContentKey(result!.alice![myFingerprint], me.privateCrypto)).toEqual(key);
    expect(await unwrapContentKey(result!.bob![otherFingerprint], other.privateCrypto)).toEqual(key);
  });

  it('refuses to leave out a member without a public key', async () => {
    api.api_getPublicKeysOfUsers.mockResolvedValue({ status: 200, data: { alice: [me.publicKey], bob: [] } });
    await expect(buildParticipantsKeys(['alice', 'bob'], generateContentKey())).rejects.toThrow(/bob/);
  });

  it('re-wraps every content key for a new public key, keeping the other fields', async () => {
    const keys = [generateContentKey(), generateContentKey()];
    const list = {
      keys: await Promise.all(
        keys.map(async (k, i) => ({ id: i, chat: `c${i}`, symmetric_key: await wrapContentKey(k, me.publicCrypto) })),
      ),
    };
    const out = await rewrapContentKeys(list, other.publicCrypto);
    expect(out.map((r) => [r.id, r.chat])).toEqual([[0, 'c0'], [1, 'c1']]);
    for (const [i, record] of out.entries()) {
      expect(await unwrapContentKey(record.symmetric_key, other.privateCrypto)).toEqual(keys[i]);
    }
  });

  it('fails the whole re-wrap when one key cannot be unwrapped, leaving the list as it was', async () => {
    const good = await wrapContentKey(generateContentKey(), me.publicCrypto);
    const foreign = await wrapContentKey(generateContentKey(), other.publicCrypto);
    const list = { keys: [{ symmetric_key: good }, { symmetric_key: foreign }] };
    await expect(rewrapContentKeys(list, other.publicCrypto)).rejects.toThrow();
    expect(list.keys.map((k) => k.symmetric_key)).toEqual([good, foreign]);
  });
});
