/**
 * The one cache-first loader behind every list screen (chats, messages, participants, blogs,
 * events, calls, searches) and every cached record (a chat's or a blog's details). It shows the
 * cached value at once, fetches when nothing is cached or when asked, stores what the service
 * answered, and refetches on a timer while the view is visible.
 *
 * Rules it alone knows:
 * - One request in flight per list. An explicit reload supersedes (aborts) the one under way; a
 *   timer tick while a request is under way is skipped, so a slow service is never hammered.
 * - "No answer" (no token, cancelled) keeps what is shown and what is cached. A failed request
 *   keeps both too; the error reaches the caller of `load`, and timer ticks log it.
 * - An answer that arrives after a newer request was started is dropped.
 * - Everything stops when the owning scope (the screen) is disposed: the request is aborted and
 *   the timer cleared.
 * - Without a storage group nothing is cached: every load fetches, for lists that no store keeps.
 */
import { effectScope, getCurrentScope, onScopeDispose, ref, shallowRef, watch, type Ref, type ShallowRef } from 'vue';
import { log } from '@/core/log';
import type { StorageGroup } from '@/core/storage';
import { useViewVisibility } from './viewVisibility';

/** "none": cached load (fetch only when nothing is cached); "full": always fetch (pull-to-refresh). */
export type ReloadType = 'none' | 'full';

export interface CachedValueOptions<V> {
  /** Refetch this often while the view is visible; no timer when absent. */
  refetchEveryMs?: number;
  /** Whether the view is in front of the user; the screen's page visibility by default. */
  visible?: Ref<boolean>;
  /** Shapes a fetched value before it is stored and shown (sorting, leaving out placeholders). */
  prepare?: (value: V) => V;
  /** Further keys kept in step with the value (parts of it split by kind), written after it. */
  derivedKeys?: (value: V) => Record<string, unknown>;
}

export interface CachedValue<V> {
  /** The value as shown: cached or fetched. */
  value: ShallowRef<V>;
  /** False until the first cached value or answer arrived; screens show placeholders meanwhile. */
  ready: Ref<boolean>;
  /** A request is under way. */
  loading: Ref<boolean>;
  load(type?: ReloadType): Promise<void>;
  /** Changes the shown value and its cache together (after an action the service confirmed). */
  update(change: (value: V) => V): Promise<void>;
}

export type ValueFetcher<V> = (signal: AbortSignal) => Promise<V | undefined | null>;

/**
 * `initial` is shown until something arrives; `isCached` tells a usable cached value from a
 * missing or damaged one.
 */
export function useCachedValue<V>(
  group: StorageGroup | null,
  key: string,
  fetchValue: ValueFetcher<V>,
  initial: V,
  isCached: (stored: unknown) => stored is V,
  options: CachedValueOptions<V> = {},
): CachedValue<V> {
  const value = shallowRef<V>(initial);
  const ready = ref(false);
  const loading = ref(false);
  let controller: AbortController | undefined;
  let inFlight: Promise<void> | undefined;
  let generation = 0;
  let answered = false;
  let disposed = false;

  async function store(current: V): Promise<void> {
    if (!group) return;
    await group.set(key, current);
    for (const [derivedKey, derived] of Object.entries(options.derivedKeys?.(current) ?? {})) await group.set(derivedKey, derived);
  }

  async function fetchAndStore(): Promise<void> {
    controller?.abort();
    const own = new AbortController();
    controller = own;
    const mine = ++generation;
    loading.value = true;
    try {
      let answer: V | undefined | null;
      try {
        answer = await fetchValue(own.signal);
      } catch (error) {
        // A superseded or abandoned request has nothing to report.
        if (mine !== generation || disposed) return;
        throw error;
      }
      if (mine !== generation || disposed || answer === undefined || answer === null) return;
      const shaped = options.prepare ? options.prepare(answer) : answer;
      value.value = shaped;
      ready.value = true;
      answered = true;
      await store(shaped);
    } finally {
      if (mine === generation) {
        loading.value = false;
        inFlight = undefined;
        controller = undefined;
      }
    }
  }

  function refetch(): Promise<void> {
    inFlight = fetchAndStore();
    return inFlight;
  }

  async function load(type: ReloadType = 'none'): Promise<void> {
    if (type === 'none' && group) {
      const cached = await group.get<unknown>(key);
      if (isCached(cached)) {
        log(`Data is already cached (${key})`);
        // An answer that arrived while the cache was read is newer than the cache.
        if (!answered) value.value = cached;
        ready.value = true;
        return;
      }
      log(`Data is not cached (${key})`);
    }
    await refetch();
  }

  async function update(change: (current: V) => V): Promise<void> {
    value.value = change(value.value);
    await store(value.value);
  }

  function tick(): void {
    if (inFlight) return;
    refetch().catch((error: unknown) => log(error, `useCachedValue - refetch of ${key} failed:`));
  }

  const owner = getCurrentScope();
  const scope = effectScope();
  scope.run(() => {
    const every = options.refetchEveryMs;
    if (!every) return;
    const visible = options.visible ?? useViewVisibility();
    let timer: ReturnType<typeof setInterval> | undefined;
    watch(
      visible,
      (shown) => {
        if (timer !== undefined) clearInterval(timer);
        timer = shown ? setInterval(tick, every) : undefined;
      },
      { immediate: true },
    );
    onScopeDispose(() => clearInterval(timer));
  });

  if (owner) {
    onScopeDispose(() => {
      disposed = true;
      controller?.abort();
      scope.stop();
    });
  }

  return { value, ready, loading, load, update };
}

export type CachedListOptions<T> = CachedValueOptions<T[]>;
export type ListFetcher<T> = ValueFetcher<T[]>;

export interface CachedList<T> extends Omit<CachedValue<T[]>, 'value'> {
  /** The list as shown: cached or fetched. */
  items: ShallowRef<T[]>;
}

const isList = <T>(stored: unknown): stored is T[] => Array.isArray(stored);

/** A cached list: empty until something arrives; any stored array counts as cached. */
export function useCachedList<T>(group: StorageGroup | null, key: string, fetchList: ListFetcher<T>, options: CachedListOptions<T> = {}): CachedList<T> {
  const { value, ...rest } = useCachedValue<T[]>(group, key, fetchList, [], isList<T>, options);
  return { items: value, ...rest };
}

/** A cached record (an object): absent until something arrives. */
export function useCachedRecord<R extends object>(
  group: StorageGroup,
  key: string,
  fetchRecord: ValueFetcher<R>,
  options: CachedValueOptions<R | undefined> = {},
): CachedValue<R | undefined> {
  const isRecord = (stored: unknown): stored is R => typeof stored === 'object' && stored !== null && !Array.isArray(stored);
  return useCachedValue<R | undefined>(group, key, fetchRecord, undefined, isRecord, options);
}
