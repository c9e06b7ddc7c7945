/**
 * Plain key-value backends of the store: the indexed database first, local storage when the
 * indexed database cannot be opened. Keys are plain text, values are envelope texts.
 */
export interface KeyValueBackend {
  readonly name: string;
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
  keys(): Promise<string[]>;
  clear(): Promise<void>;
  /**
   * Writes the value only when `isCurrent` accepts what is stored under the key at that moment,
   * with nothing written in between; says whether it wrote.
   */
  setIfCurrent(key: string, value: string, isCurrent: (stored: string | null) => boolean): Promise<boolean>;
  /** Lets go of the connection; the next operation opens it again. */
  close?(): void;
}

export const DATABASE_NAME = 'quorbit_store';
const TABLE = 'entries';

function promised<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('Indexed database request failed'));
  });
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise<IDBDatabase>((resolve, reject) => {
    const req = indexedDB.open(DATABASE_NAME, 1);
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(TABLE)) req.result.createObjectStore(TABLE);
    };
    // A blocked open (another connection still holds an older version) simply waits.
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('Cannot open the indexed database'));
  });
}

export async function openIndexedDbBackend(): Promise<KeyValueBackend> {
  if (typeof indexedDB === 'undefined') throw new Error('No indexed database');
  let connection: Promise<IDBDatabase> | undefined;
  const connect = (): Promise<IDBDatabase> => {
    if (!connection) {
      const opening = openDatabase().then((db) => {
        // Another context deleting the database (the sign-out screen does) must not be blocked
        // by us; the next operation opens it afresh.
        db.onversionchange = () => {
          db.close();
          if (connection === opening) connection = undefined;
        };
        db.onclose = () => {
          if (connection === opening) connection = undefined;
        };
        // Close before the document goes away: WebKit otherwise may keep the next document's
        // first transactions waiting behind this connection (the window then stays empty). In the
        // store's worker there is no such event; the page tells the worker instead.
        globalThis.addEventListener?.('pagehide', () => {
          db.close();
          if (connection === opening) connection = undefined;
        });
        return db;
      });
      connection = opening;
      opening.catch(() => {
        if (connection === opening) connection = undefined;
      });
    }
    return connection;
  };
  await connect();

  // `op` makes the transaction's requests and answers with their outcome; a write's outcome counts
  // only once the transaction has completed.
  const once = async <T>(mode: IDBTransactionMode, op: (table: IDBObjectStore) => Promise<T>): Promise<T> => {
    const tx = (await connect()).transaction(TABLE, mode);
    const result = op(tx.objectStore(TABLE));
    if (mode === 'readonly') return result;
    // A failed request aborts the transaction, which rejects below; its own rejection adds nothing.
    result.catch(() => undefined);
    return new Promise<T>((resolve, reject) => {
      tx.oncomplete = () => result.then(resolve, reject);
      tx.onerror = () => reject(tx.error ?? new Error('Indexed database transaction failed'));
      tx.onabort = () => reject(tx.error ?? new Error('Indexed database transaction aborted'));
    });
  };
  const run = async <T>(mode: IDBTransactionMode, op: (table: IDBObjectStore) => Promise<T>): Promise<T> => {
    try {
      return await once(mode, op);
    } catch (error) {
      // The connection was closed under us: open it again and retry once.
      if (error instanceof DOMException && error.name === 'InvalidStateError') {
        connection = undefined;
        return once(mode, op);
      }
      throw error;
    }
  };

  return {
    name: 'indexeddb',
    async get(key) {
      const value = await run('readonly', (t) => promised(t.get(key) as IDBRequest<unknown>));
      return typeof value === 'string' ? value : null;
    },
    async set(key, value) {
      await run('readwrite', (t) => promised(t.put(value, key)));
    },
    async remove(key) {
      await run('readwrite', (t) => promised(t.delete(key)));
    },
    async keys() {
      const keys = await run('readonly', (t) => promised(t.getAllKeys()));
      return keys.map(String);
    },
    async clear() {
      await run('readwrite', (t) => promised(t.clear()));
    },
    async setIfCurrent(key, value, isCurrent) {
      // One read-write transaction: no other connection writes the key between the check and the
      // put. Without a put the transaction simply completes.
      return run('readwrite', async (t) => {
        const stored = await promised(t.get(key) as IDBRequest<unknown>);
        if (!isCurrent(typeof stored === 'string' ? stored : null)) return false;
        t.put(value, key);
        return true;
      });
    },
    close() {
      const current = connection;
      connection = undefined;
      void current?.then(
        (db) => db.close(),
        () => undefined,
      );
    },
  };
}

const LS_PREFIX = 'quorbit_store:';

export function localStorageBackend(): KeyValueBackend {
  if (typeof localStorage === 'undefined') throw new Error('No local storage');
  const ownKeys = () => {
    const out: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k?.startsWith(LS_PREFIX)) out.push(k.slice(LS_PREFIX.length));
    }
    return out;
  };
  return {
    name: 'localstorage',
    async get(key) {
      return localStorage.getItem(LS_PREFIX + key);
    },
    async set(key, value) {
      localStorage.setItem(LS_PREFIX + key, value);
    },
    async remove(key) {
      localStorage.removeItem(LS_PREFIX + key);
    },
    async keys() {
      return ownKeys();
    },
    async clear() {
      for (const k of ownKeys()) localStorage.removeItem(LS_PREFIX + k);
    },
    async setIfCurrent(key, value, isCurrent) {
      if (!isCurrent(localStorage.getItem(LS_PREFIX + key))) return false;
      localStorage.setItem(LS_PREFIX + key, value);
      return true;
    },
  };
}
