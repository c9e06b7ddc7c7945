/**
 * The one loader behind every list screen (chats, messages, participants, blogs, events, calls,
 * searches). It shows the cached list at once, fetches when nothing is cached or when asked,
 * stores what the service answered, and refetches on a timer while the view is visible.
 *
 * Rules it alone knows:
 * - One request in flight per list. An explicit reload supersedes (aborts) the one under way; a
 *   timer tick while a request is under way is skipped, so a slow service is never hammered.
 * - "No answer" (no token, cancelled) keeps what is shown and what is cached. A failed request
 *   keeps both too; the error reaches the caller of `load`, and timer ticks log it.
 * - An answer that arrives after a newer request was started is dropped.
 * - Everything stops when the owning scope (the screen) is disposed: the request is aborted and
 *   the timer cleared.
 */
import { effectScope, getCurrentScope, onScopeDispose, ref, shallowRef, watch, type Ref, type ShallowRef } from 'vue';
import { log } from '@/core/log';
import type { StorageGroup } from '@/core/storage';
import { useViewVisibility } from './viewVisibility';

/** "none": cached load (fetch only when nothing is cached); "full": always fetch (pull-to-refresh). */
export type ReloadType = 'none' | 'full';

export interface CachedListOptions<T> {
  /** Refetch this often while the view is visible; no timer when absent. */
  refetchEveryMs?: number;
  /** Whether the view is in front of the user; the screen's page visibility by default. */
  visible?: Ref<boolean>;
  /** Shapes a fetched list before it is stored and shown (sorting, leaving out placeholders). */
  prepare?: (items: T[]) => T[];
  /** Further keys kept in step with the list (parts of it split by kind), written after it. */
  derivedKeys?: (items: T[]) => Record<string, unknown>;
}

export interface CachedList<T> {
  /** The list as shown: cached or fetched. */
  items: ShallowRef<T[]>;
  /** False until the first cached value or answer arrived; screens show placeholders meanwhile. */
  ready: Ref<boolean>;
  /** A request is under way. */
  loading: Ref<boolean>;
  load(type?: ReloadType): Promise<void>;
  /** Changes the shown list and its cache together (after an action the service confirmed). */
  update(change: (items: T[]) => T[]): Promise<void>;
}

export type ListFetcher<T> = (signal: AbortSignal) => Promise<T[] | undefined | null>;

export function useCachedList<T>(
  group: StorageGroup,
  key: string,
  fetchList: ListFetcher<T>,
  options: CachedListOptions<T> = {},
): CachedList<T> {
  const items = shallowRef<T[]>([]);
  const ready = ref(false);
  const loading = ref(false);
  let controller: AbortController | undefined;
  let inFlight: Promise<void> | undefined;
  let generation = 0;
  let answered = false;
  let disposed = false;

  async function store(list: T[]): Promise<void> {
    await group.set(key, list);
    for (const [derivedKey, value] of Object.entries(options.derivedKeys?.(list) ?? {})) await group.set(derivedKey, value);
  }

  async function fetchAndStore(): Promise<void> {
    controller?.abort();
    const own = new AbortController();
    controller = own;
    const mine = ++generation;
    loading.value = true;
    try {
      let answer: T[] | undefined | null;
      try {
        answer = await fetchList(own.signal);
      } catch (error) {
        // A superseded or abandoned request has nothing to report.
        if (mine !== generation || disposed) return;
        throw error;
      }
      if (mine !== generation || disposed || answer === undefined || answer === null) return;
      const list = options.prepare ? options.prepare(answer) : answer;
      items.value = list;
      ready.value = true;
      answered = true;
      await store(list);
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
    if (type === 'none') {
      const cached = await group.get<T[]>(key);
      if (Array.isArray(cached)) {
        log(`Data is already cached (${key})`);
        // An answer that arrived while the cache was read is newer than the cache.
        if (!answered) items.value = cached;
        ready.value = true;
        return;
      }
      log(`Data is not cached (${key})`);
    }
    await refetch();
  }

  async function update(change: (current: T[]) => T[]): Promise<void> {
    items.value = change(items.value);
    await store(items.value);
  }

  function tick(): void {
    if (inFlight) return;
    refetch().catch((error: unknown) => log(error, `useCachedList - refetch of ${key} failed:`));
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

  return { items, ready, loading, load, update };
}
