/**
 * The encrypted store. Values are JSON texts sealed in the envelope with the device key; keys and
 * clearing work on the plain keys.
 *
 * Sealing, opening and writing happen in the store's worker when the page can start one, else on
 * the page (the unit tests, and browsers that cannot load the worker). The page keeps one decoded
 * copy of each storage group (encryptedStore.ts).
 */
import { log } from '@/core/log';
import { localStorageBackend, openIndexedDbBackend, type KeyValueBackend } from './backends';
import { createStoreEngine, type StoreEngine } from './engine';
import { connectStoreEngine, type EngineSettings } from './engineChannel';
import { EncryptedStore } from './encryptedStore';
import { webLocks } from './locks';

export { StoreDecryptError } from './engine';

/** The channel on which the documents of the origin tell each other which groups they wrote. */
export const STORE_CHANNEL = 'quorbit_store';

// How long a starting worker may take to answer before the store works on the page instead. Only
// a worker that never answers waits this long; one that cannot load fails at once.
const WORKER_START_LIMIT_MS = 20_000;

let engineKind: 'worker' | 'page' = 'page';

async function openBackend(): Promise<KeyValueBackend> {
  try {
    return await openIndexedDbBackend();
  } catch (idbError) {
    log(idbError, 'secure_storage - indexed database unavailable, using local storage:');
    return localStorageBackend();
  }
}

async function startWorker(settings: EngineSettings): Promise<StoreEngine> {
  const worker = new Worker(new URL('./storage.worker.ts', import.meta.url), { type: 'module' });
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const limit = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error('The store worker did not answer')), WORKER_START_LIMIT_MS);
    });
    const connecting = connectStoreEngine(worker, settings, (fail) => {
      worker.addEventListener('error', (event) => {
        fail(new Error(`The store worker failed: ${event.message || 'it could not be loaded'}`));
      });
    });
    return await Promise.race([connecting, limit]);
  } catch (error) {
    worker.terminate();
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

async function openEngine(documentId: string): Promise<StoreEngine> {
  const settings: EngineSettings = { documentId, channel: STORE_CHANNEL };
  // Where workers exist (every browser; not the unit tests), a worker that cannot start is worth a
  // line in the log: the store then blocks the page while it seals and writes.
  if (typeof Worker !== 'undefined') {
    try {
      const engine = await startWorker(settings);
      engineKind = 'worker';
      return engine;
    } catch (error) {
      log(error, 'secure_storage - no store worker, the store works on the page:');
    }
  }
  engineKind = 'page';
  return createStoreEngine(await openBackend(), { ...settings, locks: webLocks() });
}

/** The store of this document. */
export const documentStore = new EncryptedStore({ openEngine, channel: STORE_CHANNEL });

// Close before the document goes away: WebKit otherwise may keep the next document's first
// transactions waiting behind this document's connection (the window then stays empty).
globalThis.addEventListener?.('pagehide', () => documentStore.close());

/** Opens the store (indexed database, else local storage). Safe to call more than once. */
export async function initStorage(): Promise<void> {
  await documentStore.open();
}

/** Which backend is in use ("indexeddb" or "localstorage"). */
export async function storageBackendName(): Promise<string> {
  return (await documentStore.open()).backend;
}

/** Where the store seals and writes: in its worker, or on the page (benchmarks and diagnostics). */
export async function storageEngineKind(): Promise<'worker' | 'page'> {
  await documentStore.open();
  return engineKind;
}

/** The JSON text of a value to store; fails for what JSON cannot hold. */
export function jsonText(key: string, value: unknown): string {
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
    return documentStore.getEntry(key);
  },

  async set(key: string, value: unknown): Promise<void> {
    await documentStore.setEntry(key, jsonText(key, value));
  },

  async remove(key: string): Promise<void> {
    await documentStore.removeEntry(key);
  },

  async keys(): Promise<string[]> {
    return documentStore.keys();
  },

  async clear(): Promise<void> {
    await documentStore.clear();
  },
};

export type SecureStorage = typeof secureStorage;
