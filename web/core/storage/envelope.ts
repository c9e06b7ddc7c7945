/**
 * The AES envelope: 32 lower-case hex characters (16 random bytes) followed by Base64 text.
 *
 * - mode '' (store values) and 'isk' (content keys): raw AES-256-CBC; the key is 32 bytes
 *   (a Uint8Array, or its 64-character hex text) and the hex prefix is the IV; the Base64 part is
 *   the cipher bytes alone.
 * - mode 'pk': OpenSSL's password form ("Salted__" + 8-byte salt + cipher bytes), key and IV from
 *   EVP_BytesToKey with MD5 and one round over the passphrase and salt. The hex prefix is random
 *   and not used when decrypting.
 */
import { log } from '@/core/log';
import { aesCbcDecrypt, aesCbcEncrypt, md5 } from './cipher';
import {
  base64ToBytes,
  bytesToBase64,
  bytesToHex,
  concatBytes,
  hexToBytes,
  randomBytes,
  utf8Decode,
  utf8Encode,
} from './bytes';

export type EnvelopeMode = '' | 'isk' | 'pk';
/** Raw modes take 32 bytes or their hex text; 'pk' takes the passphrase text. */
export type EnvelopeKey = string | Uint8Array;

const SALTED = utf8Encode('Salted__');
const HEX_KEY_RE = /^[0-9a-fA-F]{64}$/;
const PREFIX_RE = /^[0-9a-fA-F]{32}$/;

export class MissingKeyError extends Error {
  constructor(operation: 'encrypt' | 'decrypt') {
    super(`No key for ${operation}ion`);
    this.name = 'MissingKeyError';
  }
}

function isMissing(key: EnvelopeKey | null | undefined): key is null | undefined {
  return key === undefined || key === null || key.length === 0;
}

function rawKey(key: EnvelopeKey): Uint8Array {
  if (key instanceof Uint8Array) {
    if (key.length !== 32) throw new Error(`AES-256 key must be 32 bytes, got ${key.length}`);
    return key;
  }
  if (!HEX_KEY_RE.test(key)) throw new Error('AES-256 key text must be 64 hexadecimal characters');
  return hexToBytes(key);
}

function passphrase(key: EnvelopeKey): Uint8Array {
  if (typeof key !== 'string') throw new Error('Mode "pk" takes a passphrase text');
  return utf8Encode(key);
}

/** OpenSSL's EVP_BytesToKey with MD5 and one round: 32 key bytes and 16 IV bytes. */
export function evpBytesToKey(pass: Uint8Array, salt: Uint8Array): { key: Uint8Array; iv: Uint8Array } {
  let derived: Uint8Array = new Uint8Array(0);
  let block: Uint8Array = new Uint8Array(0);
  while (derived.length < 48) {
    block = md5(concatBytes(block, pass, salt));
    derived = concatBytes(derived, block);
  }
  return { key: derived.slice(0, 32), iv: derived.slice(32, 48) };
}

export async function encryptEnvelope(
  plaintext: string,
  key: EnvelopeKey | null | undefined,
  mode: EnvelopeMode,
): Promise<string> {
  if (isMissing(key)) {
    log('encrypt() → no key, skipping encryption');
    throw new MissingKeyError('encrypt');
  }
  if (typeof plaintext !== 'string') throw new TypeError('Only text can be encrypted');
  const prefix = randomBytes(16);
  const data = utf8Encode(plaintext);
  if (mode === 'pk') {
    const salt = randomBytes(8);
    const derived = evpBytesToKey(passphrase(key), salt);
    const cipher = await aesCbcEncrypt(derived.key, derived.iv, data);
    return bytesToHex(prefix) + bytesToBase64(concatBytes(SALTED, salt, cipher));
  }
  const cipher = await aesCbcEncrypt(rawKey(key), prefix, data);
  return bytesToHex(prefix) + bytesToBase64(cipher);
}

async function openEnvelope(envelope: string, key: EnvelopeKey, mode: EnvelopeMode): Promise<string> {
  if (typeof envelope !== 'string' || envelope.length < 32 || !PREFIX_RE.test(envelope.slice(0, 32))) {
    throw new Error('Not an envelope: it must start with 32 hexadecimal characters');
  }
  const body = base64ToBytes(envelope.slice(32));
  if (mode === 'pk') {
    if (body.length < 16 || !SALTED.every((b, i) => body[i] === b)) {
      throw new Error('Not an OpenSSL salted envelope');
    }
    const derived = evpBytesToKey(passphrase(key), body.slice(8, 16));
    return utf8Decode(await aesCbcDecrypt(derived.key, derived.iv, body.slice(16)));
  }
  const iv = hexToBytes(envelope.slice(0, 32));
  return utf8Decode(await aesCbcDecrypt(rawKey(key), iv, body));
}

/** Opens an envelope; any failure is reported on the console and raised to the caller. */
export async function decryptEnvelope(
  envelope: string,
  key: EnvelopeKey | null | undefined,
  mode: EnvelopeMode,
): Promise<string> {
  if (isMissing(key)) {
    log('decrypt() → no key, skipping decryption');
    throw new MissingKeyError('decrypt');
  }
  try {
    return await openEnvelope(envelope, key, mode);
  } catch (error) {
    console.error('Error decrypting value', error);
    throw error;
  }
}
