import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope, nextTick, ref } from 'vue';
import type { StorageGroup } from '@/core/storage';
import { useCachedList, useCachedRecord, type ListFetcher } from './useCachedList';

/** A storage group in memory whose writes can be watched. */
function memoryGroup(initial: Record<string, unknown> = {}): StorageGroup & { data: Record<string, unknown> } {
  const data = { ...initial };
  return {
    name: 'memory',
    data,
    get: async <T>(key: string) => data[key] as T | undefined,
    set: async (key, value) => {
      data[key] = value;
    },
    remove: async (key) => {
      delete data[key];
    },
    clear: async () => {
      for (const key of Object.keys(data)) delete data[key];
    },
  };
}

/** A fetcher whose answers the test releases one by one. */
function controlledFetcher<T>() {
  const pending: { signal: AbortSignal; resolve: (value: T[] | undefined) => void; reject: (e: unknown) => void }[] = [];
  const fetcher: ListFetcher<T> = (signal) =>
    new Promise((resolve, reject) => {
      pending.push({ signal, resolve, reject });
    });
  return { fetcher: vi.fn(fetcher), pending };
}

const KEY = 'stored_chats_personal';

describe('cache-first loading', () => {
  it('shows the cached list without a request, and fetches and stores when nothing is cached', async () => {
    const fetcher = vi.fn(async () => ['fresh']);
    const cachedGroup = memoryGroup({ [KEY]: ['cached'] });
    const cached = useCachedList(cachedGroup, KEY, fetcher);
    await cached.load();
    expect([cached.items.value, cached.ready.value, fetcher.mock.calls.length]).toEqual([['cached'], true, 0]);

    const emptyGroup = memoryGroup();
    const fetched = useCachedList(emptyGroup, KEY, fetcher);
    expect(fetched.ready.value).toBe(false);
    await fetched.load();
    expect([fetched.items.value, fetched.ready.value, emptyGroup.data[KEY]]).toEqual([['fresh'], true, ['fresh']]);
  });

  it('a full reload always fetches, shapes the answer, and overwrites the cache and the keys kept in step', async () => {
    const group = memoryGroup({ [KEY]: [3] });
    const list = useCachedList(group, KEY, async () => [1, 0, 2], {
      prepare: (items) => items.filter(Boolean).sort(),
      derivedKeys: (items) => ({ [`${KEY}_odd`]: items.filter((n) => n % 2) }),
    });
    await list.load('full');
    expect([list.items.value, group.data[KEY], group.data[`${KEY}_odd`]]).toEqual([[1, 2], [1, 2], [1]]);
    await list.update((items) => [...items, 3]);
    expect(group.data[`${KEY}_odd`]).toEqual([1, 3]);
  });

  it.each([
    ['no answer', async () => undefined, undefined],
    ['a failed request', async () => Promise.reject(new Error('offline')), 'offline'],
  ])('%s keeps what is shown and what is cached', async (_name, answer, error) => {
    const group = memoryGroup({ [KEY]: ['kept'] });
    const list = useCachedList<string>(group, KEY, answer as ListFetcher<string>);
    await list.load();
    const reload = list.load('full');
    if (error) await expect(reload).rejects.toThrow(error);
    else await reload;
    expect([list.items.value, group.data[KEY], list.loading.value]).toEqual([['kept'], ['kept'], false]);
  });

  it('without a group every load fetches and nothing is kept but what is shown', async () => {
    const fetcher = vi.fn(async () => ['fresh']);
    const list = useCachedList(null, 'uncached notifications', fetcher);
    await list.load();
    await list.load();
    expect([list.items.value, list.ready.value, fetcher.mock.calls.length]).toEqual([['fresh'], true, 2]);
    await list.update(() => []);
    expect(list.items.value).toEqual([]);
  });

  it('an empty answer is an answer: the list becomes empty', async () => {
    const group = memoryGroup({ [KEY]: ['old'] });
    const list = useCachedList(group, KEY, async () => []);
    await list.load('full');
    expect([list.items.value, group.data[KEY]]).toEqual([[], []]);
  });

  it('update changes the shown list and its cache together', async () => {
    const group = memoryGroup({ [KEY]: [{ id: 1, muted: false }] });
    const list = useCachedList<{ id: number; muted: boolean }>(group, KEY, async () => []);
    await list.load();
    await list.update((items) => items.map((item) => ({ ...item, muted: true })));
    expect([list.items.value, group.data[KEY]]).toEqual([[{ id: 1, muted: true }], [{ id: 1, muted: true }]]);
  });
});

describe('cached records', () => {
  it.each([
    ['a record', { id: 1, name: 'cached' }, { id: 1, name: 'cached' }, 0],
    ['nothing', undefined, { id: 1, name: 'fresh' }, 1],
    ['a list where a record belongs', [1, 2], { id: 1, name: 'fresh' }, 1],
    ['a text', 'damaged', { id: 1, name: 'fresh' }, 1],
  ])('with %s cached, shows the cache or fetches', async (_name, stored, shown, requests) => {
    const group = memoryGroup(stored === undefined ? {} : { [KEY]: stored });
    const fetcher = vi.fn(async () => ({ id: 1, name: 'fresh' }));
    const record = useCachedRecord(group, KEY, fetcher);
    expect(record.value.value).toBeUndefined();
    await record.load();
    expect([record.value.value, fetcher.mock.calls.length]).toEqual([shown, requests]);
  });
});

describe('one request in flight', () => {
  it('a new reload aborts the one under way, and a late answer of the old one is dropped', async () => {
    const group = memoryGroup();
    const { fetcher, pending } = controlledFetcher<string>();
    const list = useCachedList(group, KEY, fetcher);
    const first = list.load('full');
    const second = list.load('full');
    expect(pending[0]!.signal.aborted).toBe(true);
    pending[1]!.resolve(['new']);
    await second;
    pending[0]!.resolve(['old']); // a fetcher that ignored its signal
    await first;
    expect([list.items.value, group.data[KEY]]).toEqual([['new'], ['new']]);
  });

  it('a superseded request that rejects on abort reports nothing', async () => {
    const { fetcher, pending } = controlledFetcher<string>();
    const list = useCachedList(memoryGroup(), KEY, fetcher);
    const first = list.load('full');
    const second = list.load('full');
    pending[0]!.reject(new DOMException('aborted', 'AbortError'));
    pending[1]!.resolve(['ok']);
    await expect(Promise.all([first, second])).resolves.toBeDefined();
    expect(list.items.value).toEqual(['ok']);
  });

  it('an answer that arrives while the cache is read is not hidden by the older cache', async () => {
    const group = memoryGroup({ [KEY]: ['cached'] });
    let releaseRead!: () => void;
    // The read sees the store as it was when it started, and finishes late.
    const slowGroup: StorageGroup = { ...group, get: async <T>(key: string) => {
      const seen = group.data[key] as T;
      await new Promise<void>((resolve) => (releaseRead = resolve));
      return seen;
    } };
    const list = useCachedList(slowGroup, KEY, async () => ['fresh']);
    const cachedLoad = list.load();
    await list.load('full');
    releaseRead();
    await cachedLoad;
    expect(list.items.value).toEqual(['fresh']);
  });
});

describe('refetch timer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs only while the view is visible, skips a tick while a request is under way, and stops with the screen', async () => {
    const visible = ref(false);
    const { fetcher, pending } = controlledFetcher<number>();
    const scope = effectScope();
    const list = scope.run(() => useCachedList(memoryGroup(), KEY, fetcher, { refetchEveryMs: 10_000, visible }))!;

    await vi.advanceTimersByTimeAsync(30_000);
    expect(fetcher).toHaveBeenCalledTimes(0); // hidden: no polling

    visible.value = true;
    await nextTick();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fetcher).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(fetcher).toHaveBeenCalledTimes(1); // the first is still under way: ticks skipped

    pending[0]!.resolve([1]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect([fetcher.mock.calls.length, list.items.value]).toEqual([2, [1]]);

    visible.value = false;
    await nextTick();
    pending[1]!.resolve([2]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(fetcher).toHaveBeenCalledTimes(2); // left the view: no polling

    visible.value = true;
    await nextTick();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fetcher).toHaveBeenCalledTimes(3);
    scope.stop(); // the screen is unmounted
    expect(pending[2]!.signal.aborted).toBe(true);
    pending[2]!.resolve([3]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect([fetcher.mock.calls.length, list.items.value]).toEqual([3, [2]]);
  });

  it('a failing tick is logged and the next tick tries again', async () => {
    const fetcher = vi.fn<ListFetcher<number>>().mockRejectedValueOnce(new Error('offline')).mockResolvedValue([7]);
    const scope = effectScope();
    const list = scope.run(() => useCachedList(memoryGroup(), KEY, fetcher, { refetchEveryMs: 10_000, visible: ref(true) }))!;
    await vi.advanceTimersByTimeAsync(20_000);
    expect([fetcher.mock.calls.length, list.items.value]).toEqual([2, [7]]);
    scope.stop();
  });
});
