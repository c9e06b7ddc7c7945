/**
 * Storage groups: one store entry per group holding an object of keys. Every change reads,
 * changes and rewrites the whole group, so the operations of one group run one at a time in the
 * order they were requested; groups are independent of each other.
 */
import { secureStorage } from './secure_storage';

export interface StorageGroup {
  /** Store entry name of the group. */
  readonly name: string;
  /** The value stored for the key, or undefined when the group or the key is absent. */
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  /** Deletes the key; the group is written back only when the key was present. */
  remove(key: string): Promise<void>;
  /** Removes the group's store entry. */
  clear(): Promise<void>;
}

type Members = Record<string, unknown>;

function isMembers(value: unknown): value is Members {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function createStorageGroup(name: string, word: string): StorageGroup {
  const prefix = `stored_${word}`;
  let tail: Promise<unknown> = Promise.resolve();

  // Runs `op` after every operation requested before it, whatever their outcome.
  const queued = <T>(op: () => Promise<T>): Promise<T> => {
    const result = tail.then(op, op);
    tail = result.catch(() => undefined);
    return result;
  };

  const checkKey = (key: string) => {
    if (typeof key !== 'string' || !(key === prefix || key.startsWith(`${prefix}_`))) {
      throw new TypeError(`Key "${String(key)}" does not belong to ${name} (keys start with "${prefix}_")`);
    }
  };

  const read = async (): Promise<Members> => {
    const value = await secureStorage.get(name);
    return isMembers(value) ? value : {};
  };

  return {
    name,
    get<T>(key: string) {
      return queued(async () => {
        checkKey(key);
        const members = await read();
        return (Object.prototype.hasOwnProperty.call(members, key) ? members[key] : undefined) as T | undefined;
      });
    },
    set(key, value) {
      return queued(async () => {
        checkKey(key);
        if (value === undefined) throw new TypeError(`Value for "${key}" is undefined; use remove()`);
        const members = await read();
        members[key] = value;
        await secureStorage.set(name, members);
      });
    },
    remove(key) {
      return queued(async () => {
        checkKey(key);
        const members = await read();
        if (!Object.prototype.hasOwnProperty.call(members, key)) return;
        delete members[key];
        await secureStorage.set(name, members);
      });
    },
    clear() {
      return queued(() => secureStorage.remove(name));
    },
  };
}

export const storedAccount = createStorageGroup('storedAccount', 'account');
export const storedSettings = createStorageGroup('storedSettings', 'settings');
export const storedSystemData = createStorageGroup('storedSystemData', 'system');
export const storedApiServer = createStorageGroup('storedApiServer', 'api');
export const storedChats = createStorageGroup('storedChats', 'chats');
export const storedBlogs = createStorageGroup('storedBlogs', 'blogs');
export const storedTimeline = createStorageGroup('storedTimeline', 'timeline');
export const storedEvents = createStorageGroup('storedEvents', 'events');
export const storedContacts = createStorageGroup('storedContacts', 'contacts');
export const storedCalls = createStorageGroup('storedCalls', 'calls');
export const storedBookmarks = createStorageGroup('storedBookmarks', 'bookmarks');
export const storedAttachments = createStorageGroup('storedAttachments', 'attachments');
export const storedMarket = createStorageGroup('storedMarket', 'market');
// Groups that nothing writes; they exist so that resets can clear them by name.
export const storedNotifications = createStorageGroup('storedNotifications', 'notifications');
export const storedFiles = createStorageGroup('storedFiles', 'files');
export const storedWallet = createStorageGroup('storedWallet', 'wallet');

/** Every group except the account group: what the settings screen's cache reset clears. */
export const cacheGroups: readonly StorageGroup[] = [
  storedSettings,
  storedSystemData,
  storedApiServer,
  storedChats,
  storedBlogs,
  storedTimeline,
  storedEvents,
  storedContacts,
  storedCalls,
  storedBookmarks,
  storedAttachments,
  storedMarket,
  storedNotifications,
  storedFiles,
  storedWallet,
];
