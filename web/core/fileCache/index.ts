/**
 * The file cache that remembers which media addresses are reachable.
 *
 * The desktop client keeps no local copies of files, so the cache directory and clearing it are
 * no-ops here. Saving and restoring the reachability index are not wired in this build yet:
 * they note that they were called and change nothing.
 */
import { log } from '@/core/log';

/** Mobile builds keep local copies in a cache directory; the desktop build has none. */
export async function createCacheDirectory(): Promise<void> {}

/** Mobile builds delete their local copies; the desktop build has none. */
export async function clearAllFileCache(): Promise<void> {}

export async function restoreLcFromLocalStorage(): Promise<void> {
  log('file-cache index is not available in this build', 'lazyCaching - restoreLcFromLocalStorage()');
}

export async function storeLcToLocalStorage(): Promise<void> {
  log('file-cache index is not available in this build', 'lazyCaching - storeLcToLocalStorage()');
}
