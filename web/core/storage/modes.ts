/**
 * The envelope with its key chosen by mode: the device key for '', the caller's key for 'isk',
 * and for 'pk' the passphrase made of the first 32 characters of the stored private JWK's `d`.
 */
import { getKey } from './device';
import { decryptEnvelope, encryptEnvelope, type EnvelopeKey, type EnvelopeMode } from './envelope';
import { storedAccount } from './groups';

type KeyPairCreator = () => Promise<void>;
let keyPairCreator: KeyPairCreator | undefined;

/**
 * The key module registers how a missing key pair is generated, stored and saved to the service;
 * "pk" encryption calls it when no private key is stored.
 */
export function setKeyPairCreator(creator: KeyPairCreator): () => void {
  keyPairCreator = creator;
  return () => {
    if (keyPairCreator === creator) keyPairCreator = undefined;
  };
}

/** The "pk" passphrase from a stored private JWK (JSON text or object), or undefined. */
export function passphraseFromPrivateJwk(stored: unknown): string | undefined {
  let jwk: unknown = stored;
  if (typeof stored === 'string') {
    try {
      jwk = JSON.parse(stored);
    } catch {
      return undefined;
    }
  }
  const d = (jwk as { d?: unknown } | null)?.d;
  return typeof d === 'string' && d.length > 0 ? d.slice(0, 32) : undefined;
}

async function storedPassphrase(createWhenMissing: boolean): Promise<string | undefined> {
  const found = passphraseFromPrivateJwk(await storedAccount.get('stored_account_private_key'));
  if (found || !createWhenMissing || !keyPairCreator) return found;
  await keyPairCreator();
  return passphraseFromPrivateJwk(await storedAccount.get('stored_account_private_key'));
}

async function keyForMode(mode: EnvelopeMode, key: EnvelopeKey | undefined, encrypting: boolean) {
  if (mode === 'isk') return key;
  if (mode === 'pk') return storedPassphrase(encrypting);
  return getKey();
}

export async function encrypt(plaintext: string, mode: EnvelopeMode, key?: EnvelopeKey): Promise<string> {
  return encryptEnvelope(plaintext, await keyForMode(mode, key, true), mode);
}

export async function decrypt(envelope: string, mode: EnvelopeMode, key?: EnvelopeKey): Promise<string> {
  return decryptEnvelope(envelope, await keyForMode(mode, key, false), mode);
}
