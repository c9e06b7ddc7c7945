/**
 * Storage groups: one store entry per group holding an object of keys. The page keeps one decoded
 * copy of each group: reads answer from it, and changes requested while the group is being
 * written go out together in its next write, in the order they were requested. Groups are
 * independent of each other (encryptedStore.ts).
 */
import type { EncryptedStore } from './encryptedStore';
import { documentStore, jsonText } from './secure_storage';

export interface StorageGroup {
  /** Store entry name of the group. */
  readonly name: string;
  /** The value stored for the key (a fresh copy), or undefined when the group or the key is absent. */
  get<T = unknown>(key: string): Promise<T | undefined>;
  /** Resolves once the value is durable; rejects when the write that carried it failed. */
  set(key: string, value: unknown): Promise<void>;
  /** Deletes the key; the group is written back only when the key was present. */
  remove(key: string): Promise<void>;
  /** Removes the group's store entry. */
  clear(): Promise<void>;
}

/** `otherKeys`: keys of the group that its stored data spell without the group's prefix. */
export function createStorageGroup(name: string, word: string, store: EncryptedStore = documentStore, otherKeys: readonly string[] = []): StorageGroup {
  const prefix = `stored_${word}`;

  const checkKey = (key: string) => {
    if (typeof key !== 'string' || !(key === prefix || key.startsWith(`${prefix}_`) || otherKeys.includes(key))) {
      throw new TypeError(`Key "${String(key)}" does not belong to ${name} (keys start with "${prefix}_")`);
    }
  };

  return {
    name,
    async get<T>(key: string) {
      checkKey(key);
      const text = await store.member(name, key);
      // Parsing the member's text gives every reader its own copy: nobody changes the group by
      // changing what a read returned.
      return text === undefined ? undefined : (JSON.parse(text) as T);
    },
    async set(key, value) {
      checkKey(key);
      if (value === undefined) throw new TypeError(`Value for "${key}" is undefined; use remove()`);
      await store.changeMember(name, key, jsonText(key, value));
    },
    async remove(key) {
      checkKey(key);
      await store.changeMember(name, key, null);
    },
    clear() {
      return store.removeEntry(name);
    },
  };
}

export const storedAccount = createStorageGroup('storedAccount', 'account');
export const storedSettings = createStorageGroup('storedSettings', 'settings');
export const storedSystemData = createStorageGroup('storedSystemData', 'system');
export const storedApiServer = createStorageGroup('storedApiServer', 'api');
export const storedChats = createStorageGroup('storedChats', 'chats', documentStore, ['store_chats_chat_creat_schedule_call']);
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
