/**
 * The page's side of the encrypted store: one decoded copy of each storage group in memory, and
 * the order in which changes reach the engine (which seals and writes them, in the store's worker
 * where there is one).
 *
 * A group's copy is read on first use; a read of a member answers from it. Changes of a group are
 * applied to the copy at once and queued; the changes queued while a write of the group is under
 * way go out together in the next single write. A change resolves only when a write that carried
 * it is durable. A write that fails rejects every change it carried and drops the copy, so that
 * the next read shows what the store holds (plus the changes still queued).
 *
 * Everything else on an entry (reading, writing or removing it whole) waits for the changes
 * requested before it and holds back those requested after it. Clearing the whole store waits for
 * every operation requested before it and holds back every one requested after it.
 *
 * The engines of other documents of the origin announce the entries they wrote on a broadcast
 * channel; the copy of such a group is dropped and read again on next use. A new device key drops
 * every copy.
 */
import { log } from '@/core/log';
import { getKey } from './device';
import {
  StoreDecryptError,
  type MemberChange,
  type PackedMembers,
  type StoreAnnouncement,
  type StoreEngine,
} from './engine';
import { replaceRouteWithOut } from './outRoute';

export interface EncryptedStoreOptions {
  /** Opens the engine for this document; called again on the next use when it failed. */
  openEngine: (documentId: string) => Promise<StoreEngine>;
  /** Name of the broadcast channel shared with the other documents of the origin; null for none. */
  channel: string | null;
}

interface QueuedChange {
  key: string;
  text: string | null;
  resolve: () => void;
  reject: (error: unknown) => void;
}

interface QueuedOperation {
  run: () => Promise<unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

type Queued = QueuedChange | QueuedOperation;

function isOperation(item: Queued): item is QueuedOperation {
  return 'run' in item;
}

/** A member's JSON text, or its UTF-8 bytes as the engine sent them (decoded when read). */
type Member = string | Uint8Array;

const utf8 = new TextDecoder();

function memberText(member: Member | undefined): string | undefined {
  return member === undefined || typeof member === 'string' ? member : utf8.decode(member);
}

function unpacked(packed: PackedMembers): Map<string, Member> {
  const members = new Map<string, Member>();
  let start = 0;
  packed.keys.forEach((key, i) => {
    const end = packed.ends[i]!;
    members.set(key, packed.bytes.subarray(start, end));
    start = end;
  });
  return members;
}

function applyChange(members: Map<string, Member>, key: string, text: string | null): void {
  if (text === null) members.delete(key);
  else members.set(key, text);
}

function parsed(text: string | null): unknown {
  if (text === null || text === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch (error) {
    log(error, 'Error parsing JSON from decrypted data:');
    void replaceRouteWithOut();
    return null;
  }
}

class Entry {
  /** The members: what the store holds, with every change not yet written applied. */
  private view: Map<string, Member> | undefined;
  /** Counts the views dropped, so that a load that was under way meanwhile is not taken for current. */
  private generation = 0;
  private readonly queue: Queued[] = [];
  private operations = 0;
  private inflight: QueuedChange[] = [];
  private pumping = false;

  constructor(
    readonly name: string,
    private readonly store: EncryptedStore,
  ) {}

  dropView(): void {
    this.view = undefined;
    this.generation += 1;
  }

  /** The member's JSON text from the copy, or undefined when absent. */
  async member(key: string): Promise<string | undefined> {
    if (await this.store.keyStillInUse()) {
      if (this.view && this.operations === 0) return memberText(this.view.get(key));
    }
    return this.operation(async () => memberText((await this.ensureView()).get(key))) as Promise<string | undefined>;
  }

  change(key: string, text: string | null): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      this.queue.push({ key, text, resolve, reject });
      if (this.view) applyChange(this.view, key, text);
      this.startPump();
    });
  }

  /** Runs `run` after everything requested before it; nothing requested after it starts before it ends. */
  operation(run: () => Promise<unknown>): Promise<unknown> {
    return new Promise<unknown>((resolve, reject) => {
      this.queue.push({ run, resolve, reject });
      this.operations += 1;
      this.startPump();
    });
  }

  /** Holds the entry at this point until `released`; resolves once everything before has ended. */
  holdUntil(released: Promise<void>): Promise<void> {
    return new Promise<void>((reached) => {
      void this.operation(() => {
        reached();
        return released;
      });
    });
  }

  private startPump(): void {
    // Started after the current task's synchronous code, so that a burst of changes requested
    // together goes out in one write.
    if (!this.pumping) {
      this.pumping = true;
      queueMicrotask(() => void this.pump());
    }
  }

  private withUnwritten(members: Map<string, Member>): Map<string, Member> {
    for (const change of this.inflight) applyChange(members, change.key, change.text);
    for (const item of this.queue) if (!isOperation(item)) applyChange(members, item.key, item.text);
    return members;
  }

  private async ensureView(): Promise<Map<string, Member>> {
    for (;;) {
      // First, as a new device key drops every copy.
      const engine = await this.store.ready();
      if (this.view) return this.view;
      const generation = this.generation;
      const loaded = await this.store.watch(engine.loadGroup(this.name));
      if (loaded.jsonError !== undefined) {
        log(loaded.jsonError, 'Error parsing JSON from decrypted data:');
        void replaceRouteWithOut();
      }
      if (generation === this.generation) this.view = this.withUnwritten(unpacked(loaded.members));
    }
  }

  private async pump(): Promise<void> {
    try {
      while (this.queue.length > 0) {
        const head = this.queue[0]!;
        if (isOperation(head)) {
          this.queue.shift();
          try {
            head.resolve(await head.run());
          } catch (error) {
            head.reject(error);
          } finally {
            this.operations -= 1;
          }
          continue;
        }
        const end = this.queue.findIndex(isOperation);
        const batch = this.queue.splice(0, end < 0 ? this.queue.length : end) as QueuedChange[];
        this.inflight = batch;
        try {
          await this.ensureView();
          const engine = await this.store.ready();
          const generation = this.generation;
          const changes = batch.map((c): MemberChange => [c.key, c.text]);
          const result = await this.store.watch(engine.writeGroup(this.name, changes));
          this.inflight = [];
          // Another document had changed the group: take the group as the engine wrote it.
          if (result.members && generation === this.generation) this.view = this.withUnwritten(unpacked(result.members));
          for (const change of batch) change.resolve();
        } catch (error) {
          this.inflight = [];
          this.dropView();
          for (const change of batch) change.reject(error);
        }
      }
    } finally {
      this.pumping = false;
    }
  }
}

export class EncryptedStore {
  private engine: Promise<StoreEngine> | undefined;
  private keyInUse: string | undefined;
  private readonly entries = new Map<string, Entry>();
  /** Whole-store clears under way: an entry first used meanwhile waits for them. */
  private readonly clearing = new Set<Promise<void>>();
  private readonly channel: BroadcastChannel | undefined;
  private readonly id = Math.random().toString(36).slice(2) + Date.now().toString(36);

  constructor(private readonly options: EncryptedStoreOptions) {
    if (options.channel && typeof BroadcastChannel !== 'undefined') {
      this.channel = new BroadcastChannel(options.channel);
      this.channel.onmessage = (event: MessageEvent) => this.heard(event.data as StoreAnnouncement);
      // Node (the unit tests) would otherwise wait for the channel before it exits.
      (this.channel as { unref?: () => void }).unref?.();
    }
  }

  /** Opens the engine. Safe to call more than once; after a failure the next call tries again. */
  open(): Promise<StoreEngine> {
    if (!this.engine) {
      const opening = this.options.openEngine(this.id);
      this.engine = opening;
      opening.catch((error: unknown) => {
        log(error, 'Error initializing storage');
        if (this.engine === opening) this.engine = undefined;
      });
    }
    return this.engine;
  }

  /** The engine, holding the current device key; a new key drops every copy. */
  async ready(): Promise<StoreEngine> {
    const engine = await this.open();
    const key = await getKey();
    if (key !== this.keyInUse) {
      this.keyInUse = key;
      this.dropViews();
      await engine.setKey(key);
    }
    return engine;
  }

  /** Asks for the device key (failing as it fails); false when it is not the one the copies were read with. */
  async keyStillInUse(): Promise<boolean> {
    return (await getKey()) === this.keyInUse;
  }

  /** Passes the engine's answer on; a value that could not be decrypted has cleared the store. */
  async watch<T>(answer: Promise<T>): Promise<T> {
    try {
      return await answer;
    } catch (error) {
      if (error instanceof StoreDecryptError) this.dropViews();
      throw error;
    }
  }

  // The engines announce what they wrote; this document's own engine is not another document.
  private heard(message: StoreAnnouncement): void {
    if (message.from === this.id) return;
    if (message.entry === null) this.dropViews();
    else this.entries.get(message.entry)?.dropView();
  }

  private dropViews(): void {
    for (const entry of this.entries.values()) entry.dropView();
  }

  private entry(name: string): Entry {
    let entry = this.entries.get(name);
    if (!entry) {
      entry = new Entry(name, this);
      this.entries.set(name, entry);
      for (const released of this.clearing) void entry.holdUntil(released);
    }
    return entry;
  }

  /** A group member's JSON text, or undefined when the group or the member is absent. */
  member(group: string, key: string): Promise<string | undefined> {
    return this.entry(group).member(key);
  }

  /** Sets (text) or removes (null) a group member. */
  changeMember(group: string, key: string, text: string | null): Promise<void> {
    return this.entry(group).change(key, text);
  }

  /** The decoded value of a whole entry, or null. */
  async getEntry(name: string): Promise<unknown> {
    return this.entry(name).operation(async () => {
      const text = await this.watch((await this.ready()).getEntry(name));
      return parsed(text);
    });
  }

  async setEntry(name: string, text: string): Promise<void> {
    const entry = this.entry(name);
    await entry.operation(async () => {
      await (await this.ready()).setEntry(name, text);
      entry.dropView();
    });
  }

  async removeEntry(name: string): Promise<void> {
    const entry = this.entry(name);
    await entry.operation(async () => {
      await (await this.open()).removeEntry(name);
      entry.dropView();
    });
  }

  async keys(): Promise<string[]> {
    return (await this.open()).keys();
  }

  async clear(): Promise<void> {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    const before = [...this.entries.values()].map((entry) => entry.holdUntil(released));
    this.clearing.add(released);
    try {
      await Promise.all(before);
      await (await this.open()).clear();
      this.dropViews();
    } finally {
      this.clearing.delete(released);
      release();
    }
  }

  /** Lets the engine close its database connection (the page is going away). */
  close(): void {
    void this.engine?.then(
      (engine) => engine.close(),
      () => undefined,
    );
  }

  /** Stops listening to the other documents (tests). */
  disconnect(): void {
    this.channel?.close();
  }
}
