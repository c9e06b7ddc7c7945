/** Shapes shared by the key-pair and content-encryption modules. */

/** An RSA JWK as Web Crypto exports it (public half: n, e; private half adds d, p, q, dp, dq, qi). */
export interface RsaJwk extends JsonWebKey {
  kty?: string;
  n?: string;
  e?: string;
  d?: string;
}

/** A chat's or blog's symmetric key: 32 raw bytes. */
export type ContentKey = Uint8Array;

/** A key held as 32-bit words (crypto-js WordArray layout); its bytes are taken big-endian. */
export interface WordKey {
  words: number[];
  sigBytes: number;
}

/** Fingerprint of a public key -> that key's wrapped content key (Base64). */
export type SpecificKeyMap = Record<string, string>;

/** User name -> that user's fingerprint map, sent as `participants_keys`. */
export type ParticipantsKeys = Record<string, SpecificKeyMap>;

/** The stored form of encrypted content: the envelope text of the plain content's JSON. */
export interface EncryptedContent {
  encrypt_data: string;
}

/** Anything that carries a `content` value (messages, posts, comments). */
export interface ContentRecord {
  content?: unknown;
  [member: string]: unknown;
}

/** A record that carries its own wrapped keys (feeds mixing several blogs, bookmarked items). */
export interface KeyedContentRecord extends ContentRecord {
  specific_key?: unknown;
}

export interface Bookmark {
  bookmarked_message?: KeyedContentRecord | null;
  bookmarked_post?: KeyedContentRecord | null;
  [member: string]: unknown;
}

/** One wrapped content key of the user, as the service lists them; other members pass through. */
export interface SymmetricKeyRecord {
  symmetric_key: string;
  [member: string]: unknown;
}

export interface SymmetricKeyList {
  keys: SymmetricKeyRecord[];
  [member: string]: unknown;
}
