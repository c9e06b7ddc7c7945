/**
 * The encrypted store. Values are JSON texts sealed in the envelope with the device key; keys and
 * clearing work on the plain keys.
 */
import { log } from '@/core/log';
import { localStorageBackend, openIndexedDbBackend, type KeyValueBackend } from './backends';
import { getKey } from './device';
import { decryptEnvelope, encryptEnvelope } from './envelope';
import { replaceRouteWithOut } from './outRoute';

let backend: Promise<KeyValueBackend> | undefined;

async function openBackend(): Promise<KeyValueBackend> {
  try {
    return await openIndexedDbBackend();
  } catch (idbError) {
    log(idbError, 'secure_storage - indexed database unavailable, using local storage:');
    return localStorageBackend();
  }
}

/** Opens the store (indexed database, else local storage). Safe to call more than once. */
export async function initStorage(): Promise<void> {
  if (!backend) {
    backend = openBackend();
    backend.catch((error: unknown) => {
      log(error, 'Error initializing storage');
      backend = undefined;
    });
  }
  await backend;
}

async function store(): Promise<KeyValueBackend> {
  if (!backend) await initStorage();
  return backend!;
}

/** Which backend is in use ("indexeddb" or "localstorage"). */
export async function storageBackendName(): Promise<string> {
  return (await store()).name;
}

/** Raised when a stored value cannot be decrypted; the store has then been cleared. */
export class StoreDecryptError extends Error {
  constructor(key: string, options?: { cause?: unknown }) {
    super(`Stored value "${key}" cannot be decrypted; the store was cleared`, options);
    this.name = 'StoreDecryptError';
  }
}

function serialise(key: string, value: unknown): string {
  if (typeof key !== 'string' || key.length === 0) throw new TypeError('A store key must be a non-empty text');
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch (error) {
    throw new TypeError(`Value for "${key}" cannot be stored as JSON: ${String(error)}`);
  }
  if (text === undefined) throw new TypeError(`Value for "${key}" cannot be stored as JSON`);
  return text;
}

export const secureStorage = {
  /** The decoded value, or null when nothing (or an empty text) is stored under the key. */
  async get(key: string): Promise<unknown> {
    const raw = await (await store()).get(key);
    if (raw === null || raw === '') return null;
    // Without the device key nothing is known about the value: fail, but leave the store alone.
    const deviceKey = await getKey();
    let text: string;
    try {
      text = await decryptEnvelope(raw, deviceKey, '');
    } catch (error) {
      await (await store()).clear();
      throw new StoreDecryptError(key, { cause: error });
    }
    try {
      return JSON.parse(text) as unknown;
    } catch (error) {
      log(error, 'Error parsing JSON from decrypted data:');
      void replaceRouteWithOut();
      return null;
    }
  },

  async set(key: string, value: unknown): Promise<void> {
    const text = serialise(key, value);
    const sealed = await encryptEnvelope(text, await getKey(), '');
    await (await store()).set(key, sealed);
  },

  async remove(key: string): Promise<void> {
    await (await store()).remove(key);
  },

  async keys(): Promise<string[]> {
    return (await store()).keys();
  },

  async clear(): Promise<void> {
    await (await store()).clear();
  },
};

export type SecureStorage = typeof secureStorage;
