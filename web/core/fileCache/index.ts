/**
 * The file cache (`lazyCaching`): screens pass every picture's address through `cachedFileUrl`,
 * which shows a placeholder for files found unreachable within the last hour. The index lives in
 * memory and is saved in the system group when the window is hidden, so it survives restarts.
 *
 * The desktop client keeps no local copies of files, so the cache directory and clearing it are
 * no-ops here.
 */
import { log } from '@/core/log';
import { storedSystemData } from '@/core/storage';
import { FileCache, type Probe } from './lazyCaching';

export { BROKEN_FILE_PLACEHOLDER } from './lazyCaching';

export const COPIES_KEY = 'stored_system_lazy_caching_db';
export const AVAILABILITY_KEY = 'stored_system_lazy_caching_db_file_existance';

const probe: Probe = async (url, method, headers) => (await fetch(url, { method, headers, cache: 'no-store' })).status;

const cache = new FileCache({
  probe,
  now: () => Date.now(),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
});

/** The address to put into the page: empty, the address itself, or the broken-file placeholder. */
export function cachedFileUrl(url: string | null | undefined): string {
  return cache.cachedFileUrl(url);
}

/** Mobile builds keep local copies in a cache directory; the desktop build has none. */
export async function createCacheDirectory(): Promise<void> {}

/** Mobile builds delete their local copies; the desktop build has none. */
export async function clearAllFileCache(): Promise<void> {}

export async function storeLcToLocalStorage(): Promise<void> {
  try {
    const { copies, availability } = cache.serialise();
    await storedSystemData.set(COPIES_KEY, copies);
    await storedSystemData.set(AVAILABILITY_KEY, availability);
  } catch (error) {
    log(error, 'lazyCaching - storeLcToLocalStorage() - Error saving data.');
  }
}

export async function restoreLcFromLocalStorage(): Promise<void> {
  try {
    const copies = await storedSystemData.get<unknown>(COPIES_KEY);
    if (typeof copies !== 'string') return;
    const availability = await storedSystemData.get<unknown>(AVAILABILITY_KEY);
    cache.restore(copies, typeof availability === 'string' ? availability : undefined);
  } catch (error) {
    log(error, 'lazyCaching - restoreLcFromLocalStorage() - Error restoring data.');
  }
}
