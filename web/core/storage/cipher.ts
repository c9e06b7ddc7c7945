// AES-256-CBC (PKCS#7), SHA-256 and MD5. Web Crypto does the AES and SHA-256 work where the page
// has it (secure contexts); crypto-js covers MD5, which Web Crypto lacks, and stands in for the
// rest elsewhere.
// Only the parts in use, not the whole library: each module adds itself to the core object.
import CryptoJS from 'crypto-js/core';
import AES from 'crypto-js/aes';
import NoPadding from 'crypto-js/pad-nopadding';
import SHA256 from 'crypto-js/sha256';
import MD5 from 'crypto-js/md5';

type WordArray = CryptoJS.lib.WordArray;

function subtle(): SubtleCrypto | undefined {
  return globalThis.crypto?.subtle;
}

function toWordArray(bytes: Uint8Array): WordArray {
  const words: number[] = [];
  for (let i = 0; i < bytes.length; i++) {
    words[i >>> 2] = (words[i >>> 2] ?? 0) | (bytes[i]! << (24 - (i % 4) * 8));
  }
  return CryptoJS.lib.WordArray.create(words, bytes.length);
}

function fromWordArray(wa: WordArray): Uint8Array {
  const out = new Uint8Array(wa.sigBytes);
  for (let i = 0; i < wa.sigBytes; i++) {
    out[i] = (wa.words[i >>> 2]! >>> (24 - (i % 4) * 8)) & 0xff;
  }
  return out;
}

// Web Crypto wants ArrayBuffer-backed views; copies keep that true for any input.
function buf(bytes: Uint8Array): ArrayBuffer {
  return bytes.slice().buffer as ArrayBuffer;
}

export async function aesCbcEncrypt(key: Uint8Array, iv: Uint8Array, data: Uint8Array): Promise<Uint8Array> {
  const s = subtle();
  if (s) {
    const k = await s.importKey('raw', buf(key), { name: 'AES-CBC' }, false, ['encrypt']);
    return new Uint8Array(await s.encrypt({ name: 'AES-CBC', iv: buf(iv) }, k, buf(data)));
  }
  const out = AES.encrypt(toWordArray(data), toWordArray(key), {
    iv: toWordArray(iv),
    mode: CryptoJS.mode.CBC,
    padding: CryptoJS.pad.Pkcs7,
  });
  return fromWordArray(out.ciphertext);
}

export async function aesCbcDecrypt(key: Uint8Array, iv: Uint8Array, data: Uint8Array): Promise<Uint8Array> {
  if (data.length === 0 || data.length % 16 !== 0) {
    throw new Error('Cipher text length is not a multiple of the block size');
  }
  const s = subtle();
  if (s) {
    const k = await s.importKey('raw', buf(key), { name: 'AES-CBC' }, false, ['decrypt']);
    return new Uint8Array(await s.decrypt({ name: 'AES-CBC', iv: buf(iv) }, k, buf(data)));
  }
  const params = CryptoJS.lib.CipherParams.create({ ciphertext: toWordArray(data) });
  // crypto-js does not check the padding, so it is removed and checked here.
  const out = fromWordArray(
    AES.decrypt(params, toWordArray(key), {
      iv: toWordArray(iv),
      mode: CryptoJS.mode.CBC,
      padding: NoPadding,
    }),
  );
  const pad = out[out.length - 1]!;
  if (pad < 1 || pad > 16) throw new Error('Bad padding');
  for (let i = out.length - pad; i < out.length; i++) {
    if (out[i] !== pad) throw new Error('Bad padding');
  }
  return out.slice(0, out.length - pad);
}

export async function sha256(data: Uint8Array): Promise<Uint8Array> {
  const s = subtle();
  if (s) return new Uint8Array(await s.digest('SHA-256', buf(data)));
  return fromWordArray(SHA256(toWordArray(data)));
}

export function md5(data: Uint8Array): Uint8Array {
  return fromWordArray(MD5(toWordArray(data)));
}
