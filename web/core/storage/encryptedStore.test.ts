// The page's copy of each storage group, the coalesced writes, failed writes, several documents of
// one origin and the engine behind a message port. Each test builds its stores over the unit
// tests' indexed database; a "reload" is a new store over the same database.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openIndexedDbBackend, type KeyValueBackend } from './backends';
import { createStoreEngine, StoreDecryptError, type StoreEngine } from './engine';
import { connectStoreEngine, serveStoreEngine } from './engineChannel';
import { EncryptedStore } from './encryptedStore';
import { createStorageGroup, storedChats } from './groups';
import type { StoreLocks } from './locks';
import { secureStorage } from './secure_storage';
import { encryptEnvelope } from './envelope';
import { fakeLocks } from './testing/fakeLocks';

/** The real backend, with its writes counted and, while `failWith` is set, failing. */
interface Instrumented {
  backend: KeyValueBackend;
  writes: number;
  failWith: Error | undefined;
}

async function instrumented(): Promise<Instrumented> {
  const real = await openIndexedDbBackend();
  const state: Instrumented = {
    writes: 0,
    failWith: undefined,
    backend: {
      ...real,
      async set(key, value) {
        if (state.failWith) throw state.failWith;
        state.writes += 1;
        await real.set(key, value);
      },
      async setIfCurrent(key, value, isCurrent) {
        if (state.failWith) throw state.failWith;
        const wrote = await real.setIfCurrent(key, value, isCurrent);
        if (wrote) state.writes += 1;
        return wrote;
      },
    },
  };
  return state;
}

interface DocumentOptions {
  channel?: string | null;
  locks?: StoreLocks | null;
  backend?: KeyValueBackend;
}

const opened: EncryptedStore[] = [];

/** A document's store with the engine on the page, and its chats group. */
async function openDocument(options: DocumentOptions = {}) {
  const backend = options.backend ?? (await openIndexedDbBackend());
  const channel = options.channel ?? null;
  const store = new EncryptedStore({
    channel,
    openEngine: (documentId) => createStoreEngine(backend, { documentId, channel, locks: options.locks ?? null }),
  });
  opened.push(store);
  return { store, chats: createStorageGroup('storedChats', 'chats', store) };
}

let channelCount = 0;
const freshChannel = () => `store-test-${Date.now()}-${channelCount++}`;

beforeEach(async () => {
  await secureStorage.clear();
});

afterEach(() => {
  for (const store of opened.splice(0)) store.disconnect();
  vi.restoreAllMocks();
});

describe('the copy in memory', () => {
  it('gives every reader its own copy, and keeps its own copy of what was set', async () => {
    const { chats } = await openDocument();
    const list = [{ id: 1, name: 'first' }];
    await chats.set('stored_chats_personal', list);
    list[0]!.name = 'changed by the caller after set';
    const read = await chats.get<{ id: number; name: string }[]>('stored_chats_personal');
    read![0]!.name = 'changed by a reader';
    expect(await chats.get('stored_chats_personal')).toEqual([{ id: 1, name: 'first' }]);
  });

  it.each([
    ['the group is cleared', () => storedChats.clear()],
    ['the whole store is cleared', () => secureStorage.clear()],
    ['the group entry is removed', () => secureStorage.remove('storedChats')],
    ['the group entry is replaced', () => secureStorage.set('storedChats', { stored_chats_public: ['whole'] })],
  ])('is dropped when %s', async (_, drop) => {
    await storedChats.set('stored_chats_personal', ['cached']);
    expect(await storedChats.get('stored_chats_personal')).toEqual(['cached']);
    const before = storedChats.set('stored_chats_favorites', ['requested before']);
    const dropping = drop();
    const after = storedChats.set('stored_chats_events', ['requested after']);
    await Promise.all([before, dropping]);
    expect(await storedChats.get('stored_chats_personal')).toBeUndefined();
    expect(await storedChats.get('stored_chats_favorites')).toBeUndefined();
    await after;
    expect(await storedChats.get('stored_chats_events')).toEqual(['requested after']);
  });
});

describe('coalesced writes', () => {
  it('a burst of changes of one group takes at most two writes and keeps the order of requests', async () => {
    const counted = await instrumented();
    const { chats } = await openDocument({ backend: counted.backend });
    await chats.get('stored_chats_personal');
    const requests: Promise<void>[] = [chats.set('stored_chats_personal', ['first write'])];
    // The rest is requested while the first write is under way.
    await Promise.resolve();
    for (let i = 0; i < 30; i++) requests.push(chats.set(`stored_chats_chat_${i}_info`, { i }));
    requests.push(
      chats.set('stored_chats_public', 1),
      chats.remove('stored_chats_public'),
      chats.set('stored_chats_public', 3),
      chats.set('stored_chats_events', 'gone'),
      chats.remove('stored_chats_events'),
    );
    await Promise.all(requests);
    expect(counted.writes).toBeLessThanOrEqual(2);

    const reloaded = (await openDocument()).chats;
    expect(await reloaded.get('stored_chats_personal')).toEqual(['first write']);
    for (let i = 0; i < 30; i++) expect(await reloaded.get(`stored_chats_chat_${i}_info`)).toEqual({ i });
    expect(await reloaded.get('stored_chats_public')).toBe(3);
    expect(await reloaded.get('stored_chats_events')).toBeUndefined();
  });
});

describe('a write that fails', () => {
  it.each([
    ['the quota is exceeded', new DOMException('The quota has been exceeded.', 'QuotaExceededError')],
    ['the database is closed', new DOMException('The database connection is closing.', 'InvalidStateError')],
  ])('when %s, rejects the changes it carried and the copy shows what the store holds', async (_, failure) => {
    const failing = await instrumented();
    const { chats } = await openDocument({ backend: failing.backend });
    await chats.set('stored_chats_personal', ['durable']);

    failing.failWith = failure;
    const carried = [chats.set('stored_chats_personal', ['lost']), chats.set('stored_chats_public', ['lost too'])];
    // Optimistic until the write ends: this document reads its own changes.
    expect(await chats.get('stored_chats_personal')).toEqual(['lost']);
    for (const change of carried) await expect(change).rejects.toBe(failure);
    expect(await chats.get('stored_chats_personal')).toEqual(['durable']);
    expect(await chats.get('stored_chats_public')).toBeUndefined();

    failing.failWith = undefined;
    await chats.set('stored_chats_events', ['later']);
    const reloaded = (await openDocument()).chats;
    expect(await reloaded.get('stored_chats_personal')).toEqual(['durable']);
    expect(await reloaded.get('stored_chats_public')).toBeUndefined();
    expect(await reloaded.get('stored_chats_events')).toEqual(['later']);
  });

  it('rejects only what it carried: a change requested meanwhile goes out in the next write', async () => {
    const failing = await instrumented();
    const { chats } = await openDocument({ backend: failing.backend });
    await chats.get('stored_chats_personal');
    failing.failWith = new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    const carried = chats.set('stored_chats_personal', ['lost']);
    await Promise.resolve();
    const next = chats.set('stored_chats_public', ['kept']);
    await expect(carried).rejects.toThrow(/quota/);
    failing.failWith = undefined;
    await next;
    const reloaded = (await openDocument()).chats;
    expect(await reloaded.get('stored_chats_personal')).toBeUndefined();
    expect(await reloaded.get('stored_chats_public')).toEqual(['kept']);
  });
});

describe('two documents of one origin', () => {
  it("a change made in one is seen by the other's next read", async () => {
    const channel = freshChannel();
    const first = await openDocument({ channel });
    const second = await openDocument({ channel });
    await first.chats.set('stored_chats_personal', ['old']);
    expect(await second.chats.get('stored_chats_personal')).toEqual(['old']);

    await first.chats.set('stored_chats_personal', ['new']);
    await vi.waitFor(async () => expect(await second.chats.get('stored_chats_personal')).toEqual(['new']), {
      timeout: 10_000,
    });
    await first.store.clear();
    await vi.waitFor(async () => expect(await second.chats.get('stored_chats_personal')).toBeUndefined(), {
      timeout: 10_000,
    });
  });

  // Neither hears the other here, so each writes from an outdated copy: the stored version tells.
  it.each([
    ['without locks', () => null],
    ['with the origin locks', () => fakeLocks()],
  ])('never writes over what the other wrote, even unheard (%s)', async (_, makeLocks) => {
    const locks = makeLocks();
    const first = await openDocument({ locks });
    const second = await openDocument({ locks });
    await first.chats.set('stored_chats_personal', ['from the first']);
    expect(await second.chats.get('stored_chats_personal')).toEqual(['from the first']);
    await first.chats.set('stored_chats_public', ['first again']);
    await second.chats.set('stored_chats_events', ['from the second']);
    // The second took the group as it is now stored, the first's change included.
    expect(await second.chats.get('stored_chats_public')).toEqual(['first again']);

    const reloaded = (await openDocument()).chats;
    expect(await reloaded.get('stored_chats_personal')).toEqual(['from the first']);
    expect(await reloaded.get('stored_chats_public')).toEqual(['first again']);
    expect(await reloaded.get('stored_chats_events')).toEqual(['from the second']);
  });
});

describe('the engine behind a message port (as in the worker)', () => {
  async function acrossPort(backend: KeyValueBackend): Promise<{ chats: ReturnType<typeof createStorageGroup> }> {
    const { port1, port2 } = new MessageChannel();
    serveStoreEngine(port1, (settings) => createStoreEngine(backend, { ...settings, locks: null }));
    port1.start();
    port2.start();
    const store = new EncryptedStore({
      channel: null,
      openEngine: (documentId): Promise<StoreEngine> => connectStoreEngine(port2, { documentId, channel: null }),
    });
    opened.push(store);
    // Node keeps the process alive for open ports.
    (port1 as unknown as { unref?: () => void }).unref?.();
    (port2 as unknown as { unref?: () => void }).unref?.();
    return { chats: createStorageGroup('storedChats', 'chats', store) };
  }

  it('stores, reads and fails as on the page', async () => {
    const failing = await instrumented();
    const { chats } = await acrossPort(failing.backend);
    await chats.set('stored_chats_personal', ['через порт']);
    expect(await (await openDocument()).chats.get('stored_chats_personal')).toEqual(['через порт']);

    failing.failWith = new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    await expect(chats.set('stored_chats_public', [1])).rejects.toMatchObject({ name: 'QuotaExceededError' });
    failing.failWith = undefined;

    const raw = await openIndexedDbBackend();
    await raw.set('storedChats', await encryptEnvelope('{}', 'ab'.repeat(32), ''));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(chats.get('stored_chats_personal')).rejects.toBeInstanceOf(StoreDecryptError);
    expect(await raw.keys()).toEqual([]);
  });
});
