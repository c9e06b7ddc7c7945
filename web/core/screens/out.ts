/**
 * The sign-out wipe: nothing of the signed-in user survives on this device.
 */
import { log } from '@/core/log';
import { secureStorage } from '@/core/storage';
import { clearAllFileCache } from '@/core/fileCache';
import { pushLogout } from '@/core/push';

/** Starts deleting every indexed database of the document; not waited for. */
function deleteAllDatabases(): void {
  if (typeof indexedDB === 'undefined' || typeof indexedDB.databases !== 'function') return;
  indexedDB
    .databases()
    .then((databases) => {
      for (const { name } of databases) if (name) indexedDB.deleteDatabase(name);
    })
    .catch((error: unknown) => log(error, 'Out - deleting databases failed:'));
}

export async function signOutWipe(): Promise<void> {
  // Each key first, while the device key still matches the store.
  try {
    for (const key of await secureStorage.keys()) {
      try {
        await secureStorage.remove(key);
      } catch (error) {
        log(error, 'Out - removing a stored key failed:');
      }
    }
  } catch (error) {
    log(error, 'Out - listing stored keys failed:');
  }
  try {
    await clearAllFileCache();
  } catch (error) {
    log(error, 'Out - clearAllFileCache() failed:');
  }
  localStorage.clear();
  deleteAllDatabases();
  sessionStorage.clear();
  try {
    await secureStorage.clear();
  } catch (error) {
    log(error, 'Out - clearing the store failed:');
  }
  // Going back from here must not return into the signed-in screens.
  window.history.pushState({ ...(window.history.state ?? {}) }, '', '/out');
  try {
    await pushLogout();
  } catch (error) {
    log(error, 'Out - push logout error:');
  }
}

/** The only way on from the sign-out screen: a fresh document at /login. */
export function loadLoginDocument(): void {
  window.location.assign('/login');
}
