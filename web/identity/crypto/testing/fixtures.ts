/** Key pairs and helpers shared by the crypto tests. RSA-4096 pairs are slow to make: make few. */
import { vi } from 'vitest';
import { createKeyPairTexts, type KeyPairTexts } from '../keyPair';
import { importPrivateKey, importPublicKey } from '../content';

export interface TestPair extends KeyPairTexts {
  publicCrypto: CryptoKey;
  privateCrypto: CryptoKey;
}

export async function makeTestPair(): Promise<TestPair> {
  const texts = await createKeyPairTexts();
  return {
    ...texts,
    publicCrypto: await importPublicKey(texts.publicKey),
    privateCrypto: await importPrivateKey(texts.privateKey),
  };
}

function pem(label: string, der: ArrayBuffer): string {
  const b64 = Buffer.from(der).toString('base64');
  const lines = b64.match(/.{1,64}/g) ?? [];
  return `-----BEGIN ${label}-----\n${lines.join('\n')}\n-----END ${label}-----\n`;
}

/** The private half as PKCS#8 PEM, for OpenSSL. */
export async function privatePem(pair: TestPair): Promise<string> {
  return pem('PRIVATE KEY', await crypto.subtle.exportKey('pkcs8', pair.privateCrypto));
}

/** The public half as SubjectPublicKeyInfo PEM, for OpenSSL. */
export async function publicPem(pair: TestPair): Promise<string> {
  return pem('PUBLIC KEY', await crypto.subtle.exportKey('spki', pair.publicCrypto));
}

/**
 * Makes RSA key generation hand out `pair` at once (generation of a 4096-bit pair takes seconds).
 * Returns the spy; restore it with mockRestore().
 */
export function generateKeysAs(pair: TestPair) {
  const original = crypto.subtle.generateKey.bind(crypto.subtle);
  return vi.spyOn(crypto.subtle, 'generateKey').mockImplementation((async (...args: Parameters<typeof original>) => {
    const [algorithm] = args;
    if (typeof algorithm === 'object' && algorithm.name === 'RSA-OAEP') {
      return { publicKey: pair.publicCrypto, privateKey: pair.privateCrypto };
    }
    return original(...args);
  }) as typeof crypto.subtle.generateKey);
}
