/**
 * What the store needs of the origin's lock manager (Web Locks), which every document and worker
 * of the origin share: an exclusive lock per storage group around each write, and a shared lock
 * that every open store holds for its lifetime, so that a store can tell whether it is alone.
 */
export interface StoreLocks {
  /** Runs `op` while holding the named lock exclusively. */
  exclusive<T>(name: string, op: () => Promise<T>): Promise<T>;
  /** Takes the named lock in shared mode and keeps it for the life of this context; resolves once held. */
  holdShared(name: string): Promise<void>;
  /** How many hold the named lock right now. */
  holders(name: string): Promise<number>;
}

/** The Web Locks of this context, or null where there are none. */
export function webLocks(): StoreLocks | null {
  const manager = (globalThis.navigator as { locks?: LockManager } | undefined)?.locks;
  if (!manager || typeof manager.request !== 'function' || typeof manager.query !== 'function') return null;
  return {
    exclusive: async <T>(name: string, op: () => Promise<T>): Promise<T> => (await manager.request(name, { mode: 'exclusive' }, op)) as T,
    holdShared: (name) =>
      new Promise<void>((held, failed) => {
        // The callback's promise never settles: the lock goes only with the context.
        manager.request(name, { mode: 'shared' }, () => {
          held();
          return new Promise<never>(() => undefined);
        }).catch(failed);
      }),
    holders: async (name) => ((await manager.query()).held ?? []).filter((lock) => lock.name === name).length,
  };
}
