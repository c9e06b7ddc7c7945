/**
 * The store's engine: everything between plain texts and the backend. It seals and opens the
 * envelopes with the device key, reads and writes whole store entries, and keeps one decoded copy
 * of each storage group it has read or written (its members as JSON texts, in stored order), so
 * that a change of a few members is sent to it as those members only.
 *
 * The engine runs in the store's worker when the page can start one, else on the page itself; the
 * page-side store (encryptedStore.ts) talks to it through `StoreEngine` either way. Operations on
 * one entry run one at a time in the order they were requested; whole-store clearing and listing
 * the keys do not wait for them (the page orders those).
 *
 * Several documents of one origin may share the store (tabs of the web build). Each engine tells
 * the others on a broadcast channel which entry it wrote (or that it cleared the store), and drops
 * its own copy of what another wrote. Group writes take the group's lock; an engine that holds the
 * only open store writes straight away, otherwise it writes only if the stored entry is still the
 * version it read or wrote last. Every sealed entry starts with its own random IV, so those 32
 * characters name the version. When the entry changed in between, the group is read again and the
 * same changes are applied on top of what the other document wrote.
 */
import type { KeyValueBackend } from './backends';
import { decryptEnvelope, encryptEnvelope } from './envelope';
import type { StoreLocks } from './locks';

/** Raised when a stored value cannot be decrypted; the store has then been cleared. */
export class StoreDecryptError extends Error {
  constructor(
    /** The store entry that could not be decrypted. */
    readonly entry: string,
    options?: { cause?: unknown },
  ) {
    super(`Stored value "${entry}" cannot be decrypted; the store was cleared`, options);
    this.name = 'StoreDecryptError';
  }
}

/** A member's new JSON text, or null when the member is removed. */
export type MemberChange = readonly [key: string, text: string | null];

/**
 * A group's members as they cross to the page: the keys in stored order, and the UTF-8 bytes of
 * their JSON texts one after another in one buffer, member i ending at ends[i]. One buffer moves
 * between threads without being copied, and the page decodes a member only when it is read:
 * copying and decoding a whole group of megabytes at once would hold up the page.
 */
export interface PackedMembers {
  keys: string[];
  ends: Uint32Array;
  bytes: Uint8Array;
}

const utf8 = new TextEncoder();

export function packMembers(members: Map<string, string>): PackedMembers {
  const parts: Uint8Array[] = [];
  let total = 0;
  for (const text of members.values()) {
    const bytes = utf8.encode(text);
    parts.push(bytes);
    total += bytes.length;
  }
  const bytes = new Uint8Array(total);
  const ends = new Uint32Array(parts.length);
  let at = 0;
  parts.forEach((part, i) => {
    bytes.set(part, at);
    at += part.length;
    ends[i] = at;
  });
  return { keys: [...members.keys()], ends, bytes };
}

/** What of an answer can move to the other thread instead of being copied. */
export function transferablesOf(answer: unknown): Transferable[] {
  const members = (answer as { members?: PackedMembers } | null)?.members;
  return members?.bytes instanceof Uint8Array ? [members.bytes.buffer as ArrayBuffer] : [];
}

export interface LoadedGroup {
  /** The group's members, in stored order. */
  members: PackedMembers;
  /** Set when the stored value decrypted to text that is not JSON (the group then reads as empty). */
  jsonError?: string;
}

export interface GroupWrite {
  /** False when the changes changed nothing (only removals of absent members): nothing was written. */
  written: boolean;
  /**
   * Present when the group had to be read for the write (another document had written it): the
   * group as now stored, the changes included.
   */
  members?: PackedMembers;
}

export interface StoreEngine {
  /** "indexeddb" or "localstorage". */
  readonly backend: string;
  /** The device key (64 hex characters) for all later operations; a new key forgets every group read. */
  setKey(key: string): Promise<void>;
  /** Reads the group afresh from the store. */
  loadGroup(name: string): Promise<LoadedGroup>;
  /** Applies the changes in order and writes the group once. */
  writeGroup(name: string, changes: readonly MemberChange[]): Promise<GroupWrite>;
  /** The decrypted text of an entry; null when nothing or an empty text is stored. */
  getEntry(name: string): Promise<string | null>;
  setEntry(name: string, text: string): Promise<void>;
  removeEntry(name: string): Promise<void>;
  keys(): Promise<string[]>;
  clear(): Promise<void>;
  /** Lets go of the database connection (the page is going away); the next operation opens it again. */
  close(): Promise<void>;
}

export interface EngineOptions {
  /** Names this document in what it tells the others. */
  documentId: string;
  /** The broadcast channel shared by the documents of the origin; null for none. */
  channel: string | null;
  /** The origin's locks; without them every group write checks the stored version. */
  locks: StoreLocks | null;
}

/** What one document tells the others: it wrote this entry, or (entry null) cleared the store. */
export interface StoreAnnouncement {
  from: string;
  entry: string | null;
}

/** Held (shared) by every open store of the origin. */
const OPEN_STORES_LOCK = 'quorbit_store:open';
const groupLock = (name: string) => `quorbit_store:group:${name}`;

interface GroupCopy {
  members: Map<string, string>;
  /** The IV that starts the stored entry this copy was read from or written as; null: no entry. */
  version: string | null;
}

// Tries before a write gives up when other documents keep changing the same group in between.
const WRITE_ATTEMPTS = 5;

function versionOf(stored: string | null): string | null {
  return stored ? stored.slice(0, 32) : null;
}

function isMembers(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The group's JSON text. Member keys never look like array indices (they start with "stored_"),
 * so this is exactly what JSON.stringify gives for the object with the members in this order.
 */
function groupText(members: Map<string, string>): string {
  const parts: string[] = [];
  for (const [key, text] of members) parts.push(`${JSON.stringify(key)}:${text}`);
  return `{${parts.join(',')}}`;
}

/** Applies the changes to a copy; `changed` is false when the copy equals the original. */
function applied(members: Map<string, string>, changes: readonly MemberChange[]) {
  const next = new Map(members);
  let changed = false;
  for (const [key, text] of changes) {
    if (text === null) changed = next.delete(key) || changed;
    else {
      next.set(key, text);
      changed = true;
    }
  }
  return { next, changed };
}

/** Lets tasks already queued run first (announcements from other documents among them). */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function createStoreEngine(backend: KeyValueBackend, options: EngineOptions): Promise<StoreEngine> {
  let deviceKey: string | undefined;
  const copies = new Map<string, GroupCopy>();
  const tails = new Map<string, Promise<unknown>>();
  const { locks } = options;

  let channel: BroadcastChannel | undefined;
  if (options.channel && typeof BroadcastChannel !== 'undefined') {
    channel = new BroadcastChannel(options.channel);
    channel.onmessage = (event: MessageEvent) => {
      const { from, entry } = event.data as StoreAnnouncement;
      if (from === options.documentId) return;
      if (entry === null) copies.clear();
      else copies.delete(entry);
    };
    // Node (the unit tests) would otherwise wait for the channel before it exits.
    (channel as { unref?: () => void }).unref?.();
  }
  const announce = (entry: string | null) => channel?.postMessage({ from: options.documentId, entry } satisfies StoreAnnouncement);

  await locks?.holdShared(OPEN_STORES_LOCK);

  // Runs `op` after every operation on the entry requested before it, whatever their outcome.
  const onEntry = <T>(name: string, op: () => Promise<T>): Promise<T> => {
    const result = (tails.get(name) ?? Promise.resolve()).then(op, op);
    const tail = result.catch(() => undefined);
    tails.set(name, tail);
    void tail.then(() => {
      if (tails.get(name) === tail) tails.delete(name);
    });
    return result;
  };

  const key = (): string => {
    if (!deviceKey) throw new Error('The store has no device key yet');
    return deviceKey;
  };

  // A store value that cannot be decrypted makes the whole store unusable: it is cleared.
  const open = async (name: string, stored: string): Promise<string> => {
    try {
      return await decryptEnvelope(stored, key(), '');
    } catch (error) {
      copies.clear();
      await backend.clear();
      announce(null);
      throw new StoreDecryptError(name, { cause: error });
    }
  };

  const read = async (name: string): Promise<GroupCopy & { jsonError?: string }> => {
    const stored = await backend.get(name);
    const version = versionOf(stored);
    const members = new Map<string, string>();
    if (!stored) return { members, version };
    const text = await open(name, stored);
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch (error) {
      return { members, version, jsonError: String(error) };
    }
    if (isMembers(value)) {
      for (const [member, memberValue] of Object.entries(value)) members.set(member, JSON.stringify(memberValue));
    }
    return { members, version };
  };

  /**
   * Writes the sealed group unless another document wrote it since `copy` was read; says whether
   * it wrote. Alone, with the copy still current, nobody else can have written it: no check.
   */
  const put = async (name: string, copy: GroupCopy, sealed: string): Promise<boolean> => {
    const attempt = async () => {
      if (locks) {
        await nextTask();
        if (copies.get(name) === copy && (await locks.holders(OPEN_STORES_LOCK)) <= 1) {
          await backend.set(name, sealed);
          return true;
        }
      }
      return backend.setIfCurrent(name, sealed, (stored) => versionOf(stored) === copy.version);
    };
    const wrote = await (locks ? locks.exclusive(groupLock(name), attempt) : attempt());
    if (wrote) announce(name);
    return wrote;
  };

  const loadGroup = (name: string) =>
    onEntry(name, async (): Promise<LoadedGroup> => {
      const { members, version, jsonError } = await read(name);
      copies.set(name, { members, version });
      return jsonError === undefined ? { members: packMembers(members) } : { members: packMembers(members), jsonError };
    });

  const writeGroup = (name: string, changes: readonly MemberChange[]) =>
    onEntry(name, async (): Promise<GroupWrite> => {
      // Read here (the copy was dropped for another document's write): the page's copy may lack it.
      let reread = false;
      try {
        for (let attempt = 0; attempt < WRITE_ATTEMPTS; attempt++) {
          let copy = copies.get(name);
          if (!copy) {
            copy = await read(name);
            copies.set(name, copy);
            reread = true;
          }
          const { next, changed } = applied(copy.members, changes);
          if (!changed) return reread ? { written: false, members: packMembers(next) } : { written: false };
          const sealed = await encryptEnvelope(groupText(next), key(), '');
          if (await put(name, copy, sealed)) {
            copies.set(name, { members: next, version: versionOf(sealed) });
            return reread ? { written: true, members: packMembers(next) } : { written: true };
          }
          // Another document wrote the group in between: read it again and apply the changes on top.
          copies.delete(name);
        }
      } catch (error) {
        // What the store holds is not known any more: read it again next time.
        copies.delete(name);
        throw error;
      }
      throw new Error(`Storage group "${name}" kept changing in other documents; the changes were not written`);
    });

  return {
    backend: backend.name,
    async setKey(next) {
      if (next !== deviceKey) copies.clear();
      deviceKey = next;
    },
    loadGroup,
    writeGroup,
    getEntry: (name) =>
      onEntry(name, async () => {
        const stored = await backend.get(name);
        return stored ? open(name, stored) : null;
      }),
    setEntry: (name, text) =>
      onEntry(name, async () => {
        copies.delete(name);
        await backend.set(name, await encryptEnvelope(text, key(), ''));
        announce(name);
      }),
    removeEntry: (name) =>
      onEntry(name, async () => {
        copies.delete(name);
        await backend.remove(name);
        announce(name);
      }),
    keys: () => backend.keys(),
    async clear() {
      copies.clear();
      await backend.clear();
      announce(null);
    },
    async close() {
      backend.close?.();
    },
  };
}
