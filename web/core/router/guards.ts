/**
 * The two guards around every navigation.
 */
import type { RouteLocationNormalized, Router } from 'vue-router';
import { log } from '@/core/log';
import { storedAccount, storedSettings } from '@/core/storage';
import { validateAccessToken } from '@/core/api/tokenManagment';
import { api_trackScreen } from '@/core/api/operations/account';
import { setLanguage } from '@/core/i18n';
import { reloadCustomTimezoneOffset } from '@/core/dates';
import { clearDebugConsole } from '@/core/debug/console';
import { useGlobalAudioPlayer, usePostVideoStor } from '@/core/media/stores';
import { screenTrackBody } from './screenTracking';

type Target = Pick<RouteLocationNormalized, 'path' | 'fullPath' | 'meta'> & { name?: RouteLocationNormalized['name'] };

/** Addresses never remembered as the last one: they only lead elsewhere. */
const NOT_REMEMBERED = new Set(['/splash', '/']);

/**
 * The sign-out screen wipes the store and local storage as it opens; anything written into the
 * store meanwhile would stay behind under the old device key.
 */
const SIGN_OUT_PATH = '/out';

function attempt(label: string, step: () => unknown): Promise<void> {
  return Promise.resolve()
    .then(step)
    .then(
      () => undefined,
      (error: unknown) => log(error, label),
    );
}

/** Before each navigation. It never cancels or redirects. */
export async function beforeNavigation(to: Target): Promise<true> {
  try {
    console.clear();
  } catch {
    // A console that cannot be cleared is no reason to stop a navigation.
  }
  await attempt('router.beforeEach() postVideoStor error:', () => usePostVideoStor().setCurrentFullPathPage(to.fullPath));
  await attempt('router.beforeEach() reloadCustomTimezoneOffset() error:', () => reloadCustomTimezoneOffset());
  clearDebugConsole();
  await attempt('router.beforeEach() language error:', async () => {
    const language = await storedSettings.get<string>('stored_settings_language');
    if (language) await setLanguage(language);
  });
  return true;
}

/** After each navigation that took place. */
export async function afterNavigation(to: Target, router: Pick<Router, 'replace' | 'currentRoute'>): Promise<void> {
  await attempt('router.afterEach() globalAudioPlayer error:', () => useGlobalAudioPlayer().onLocalPlayerGlobalByRouting(to));

  if (to.meta.requiresAuth) {
    const token = await storedAccount.get<string>('stored_account_access_token');
    if (token) {
      try {
        await validateAccessToken();
      } catch (error) {
        log(error, '🦵 router.afterEach() validateAccessToken() error while validating existing access_token:');
      }
    } else if (to.fullPath !== SIGN_OUT_PATH) {
      // The navigation to /out runs this guard for itself.
      await router.replace(SIGN_OUT_PATH);
      return;
    }
  }

  if (to.path === SIGN_OUT_PATH) return;

  await attempt('router.afterEach() last address error:', async () => {
    const restore = await storedSettings.get<boolean>('stored_settings_restoreApplicationState');
    if (restore === true) {
      // A later navigation may have finished while this one waited for the token check; the
      // address to remember is the one the user is on.
      const stillHere = router.currentRoute.value.fullPath === to.fullPath;
      const known = to.name !== 'NotFound';
      if (stillHere && known && !NOT_REMEMBERED.has(to.fullPath)) await storedAccount.set('stored_account_session_last_url', to.fullPath);
    } else {
      await storedAccount.remove('stored_account_session_last_url');
    }
  });

  await attempt('router.afterEach() api_trackScreen() error:', () => api_trackScreen(screenTrackBody(to.fullPath)));
}
