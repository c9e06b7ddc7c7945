import { describe, expect, it, vi } from 'vitest';
import { execFileSync } from 'node:child_process';
import { decryptEnvelope, encryptEnvelope, evpBytesToKey, type EnvelopeMode } from './envelope';
import { base64ToBytes, bytesToHex, hexToBytes, randomBytes, utf8Encode } from './bytes';

const openssl = (args: string[], input: string | Buffer) =>
  execFileSync('openssl', args, { input, stdio: ['pipe', 'pipe', 'pipe'] });

const KEY_HEX = bytesToHex(randomBytes(32));
const PASSPHRASE = 'Xk3_-q9LmZ0aBcDeFgHiJkLmNoPqRsTu'; // 32 characters, as the JWK `d` prefix

const TEXTS = [
  ['empty text', ''],
  ['ASCII', 'hello world'],
  ['exactly one block', '0123456789abcdef'],
  ['non-ASCII', 'Привет, мир! ¿Qué tal? 你好 🚀'],
  ['JSON', JSON.stringify({ a: [1, 2, { b: 'ü' }], c: null })],
  ['long', 'x'.repeat(100_000)],
] as const;

describe('envelope interoperates with the OpenSSL command line', () => {
  it.each(TEXTS.filter(([, t]) => t.length < 1000))('OpenSSL decrypts our "pk" envelope: %s', async (_, text) => {
    const envelope = await encryptEnvelope(text, PASSPHRASE, 'pk');
    expect(envelope).toMatch(/^[0-9a-f]{32}[A-Za-z0-9+/]+=*$/);
    const b64 = envelope.slice(32);
    const out = openssl(['enc', '-d', '-aes-256-cbc', '-md', 'md5', '-a', '-A', '-pass', `pass:${PASSPHRASE}`], b64);
    expect(out.toString('utf8')).toBe(text);
  });

  it.each(TEXTS.filter(([, t]) => t.length < 1000))('OpenSSL decrypts our raw envelope: %s', async (_, text) => {
    const envelope = await encryptEnvelope(text, KEY_HEX, 'isk');
    const iv = envelope.slice(0, 32);
    const out = openssl(['enc', '-d', '-aes-256-cbc', '-K', KEY_HEX, '-iv', iv, '-a', '-A'], envelope.slice(32));
    expect(out.toString('utf8')).toBe(text);
  });

  it.each(TEXTS.filter(([, t]) => t.length < 1000))('we decrypt what OpenSSL encrypts: %s', async (_, text) => {
    // password form, with a random prefix that plays no part
    const salted = openssl(['enc', '-aes-256-cbc', '-md', 'md5', '-a', '-A', '-salt', '-pass', `pass:${PASSPHRASE}`], text)
      .toString()
      .trim();
    expect(await decryptEnvelope(bytesToHex(randomBytes(16)) + salted, PASSPHRASE, 'pk')).toBe(text);
    // raw form: our prefix is the IV
    const iv = bytesToHex(randomBytes(16));
    const raw = openssl(['enc', '-aes-256-cbc', '-K', KEY_HEX, '-iv', iv, '-a', '-A'], text).toString().trim();
    expect(await decryptEnvelope(iv + raw, KEY_HEX, '')).toBe(text);
  });

  it('derives the same key and IV as OpenSSL for a known salt', () => {
    const salt = '0102030405060708';
    const printed = openssl(['enc', '-aes-256-cbc', '-md', 'md5', '-P', '-S', salt, '-pass', `pass:${PASSPHRASE}`], '').toString();
    const key = /key=([0-9A-F]+)/.exec(printed)![1]!.toLowerCase();
    const iv = /iv\s*=([0-9A-F]+)/.exec(printed)![1]!.toLowerCase();
    const derived = evpBytesToKey(utf8Encode(PASSPHRASE), hexToBytes(salt));
    expect(bytesToHex(derived.key)).toBe(key);
    expect(bytesToHex(derived.iv)).toBe(iv);
  });
});

describe('envelope round trips and properties', () => {
  const MODES: [EnvelopeMode, string | Uint8Array][] = [
    ['', KEY_HEX],
    ['isk', hexToBytes(KEY_HEX)],
    ['pk', PASSPHRASE],
  ];

  it.each(MODES)('mode "%s" round-trips every kind of text', async (mode, key) => {
    for (const [, text] of TEXTS) {
      expect(await decryptEnvelope(await encryptEnvelope(text, key, mode), key, mode)).toBe(text);
    }
  });

  it.each(MODES)('mode "%s" gives different envelopes for the same text', async (mode, key) => {
    const a = await encryptEnvelope('same', key, mode);
    const b = await encryptEnvelope('same', key, mode);
    expect(a).not.toBe(b);
  });

  it('"pk" ignores its hex prefix; raw modes do not', async () => {
    const text = 'a secret contact list that spans more than one block';
    const other = 'f'.repeat(32);
    const pk = await encryptEnvelope(text, PASSPHRASE, 'pk');
    expect(await decryptEnvelope(other + pk.slice(32), PASSPHRASE, 'pk')).toBe(text);
    for (const mode of ['', 'isk'] as const) {
      const env = await encryptEnvelope(text, KEY_HEX, mode);
      const swapped = other + env.slice(32);
      const result = await decryptEnvelope(swapped, KEY_HEX, mode).catch(() => 'failed');
      expect(result).not.toBe(text);
    }
  });

  it('the raw Base64 part is the cipher text alone, the "pk" one starts with Salted__', async () => {
    const raw = base64ToBytes((await encryptEnvelope('abc', KEY_HEX, 'isk')).slice(32));
    expect(raw.length).toBe(16);
    const pk = base64ToBytes((await encryptEnvelope('abc', PASSPHRASE, 'pk')).slice(32));
    expect(new TextDecoder().decode(pk.slice(0, 8))).toBe('Salted__');
    expect(pk.length).toBe(32);
  });

  it.each([
    ['wrong key', async () => decryptEnvelope(await encryptEnvelope('x', KEY_HEX, ''), bytesToHex(randomBytes(32)), '')],
    ['wrong passphrase', async () => decryptEnvelope(await encryptEnvelope('x', PASSPHRASE, 'pk'), 'other', 'pk')],
    ['short text', () => decryptEnvelope('abc', KEY_HEX, '')],
    ['bad Base64', () => decryptEnvelope('0'.repeat(32) + '!!!!', KEY_HEX, '')],
    ['truncated cipher', async () => decryptEnvelope((await encryptEnvelope('hello', KEY_HEX, '')).slice(0, 40), KEY_HEX, '')],
    ['raw envelope in "pk" mode', async () => decryptEnvelope(await encryptEnvelope('x', KEY_HEX, ''), PASSPHRASE, 'pk')],
    ['key of wrong length', () => encryptEnvelope('x', 'abcd', 'isk')],
    ['missing key on encrypt', () => encryptEnvelope('x', undefined, 'isk')],
    ['missing key on decrypt', () => decryptEnvelope('0'.repeat(32), '', 'isk')],
  ])('fails clearly: %s', async (_, run) => {
    await expect(run()).rejects.toThrow();
  });

  it('rejects bytes that are not UTF-8', async () => {
    const iv = bytesToHex(randomBytes(16));
    const raw = openssl(['enc', '-aes-256-cbc', '-K', KEY_HEX, '-iv', iv, '-a', '-A'], Buffer.from([0xff, 0xfe, 0x80]));
    await expect(decryptEnvelope(iv + raw.toString().trim(), KEY_HEX, '')).rejects.toThrow();
  });
});

describe('without Web Crypto (crypto-js stands in)', () => {
  it.each([
    ['', KEY_HEX],
    ['pk', PASSPHRASE],
  ] as [EnvelopeMode, string][])('mode "%s" envelopes cross between both implementations', async (mode, key) => {
    const text = 'Grüße 👋 '.repeat(7);
    const viaSubtle = await encryptEnvelope(text, key, mode);
    const real = globalThis.crypto;
    vi.stubGlobal('crypto', { getRandomValues: real.getRandomValues.bind(real) });
    try {
      expect(globalThis.crypto.subtle).toBeUndefined();
      expect(await decryptEnvelope(viaSubtle, key, mode)).toBe(text);
      const viaJs = await encryptEnvelope(text, key, mode);
      await expect(decryptEnvelope(viaJs, bytesToHex(randomBytes(32)), '')).rejects.toThrow();
      vi.unstubAllGlobals();
      expect(await decryptEnvelope(viaJs, key, mode)).toBe(text);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

it('round-trips a multi-megabyte value (a large storage group)', async () => {
  const text = JSON.stringify(Array.from({ length: 600 }, (_, i) => ({ i, t: 'ü'.repeat(5_000) })));
  expect(text.length).toBeGreaterThan(3_000_000);
  expect(await decryptEnvelope(await encryptEnvelope(text, KEY_HEX, ''), KEY_HEX, '')).toBe(text);
}, 30_000);
