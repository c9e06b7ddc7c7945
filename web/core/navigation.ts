/**
 * Back navigation offered to every screen.
 *
 * The root component hands over the view-history router (Ionic's, which knows whether there is a
 * previous view) when it is set up; until then the plain router stands in.
 */
import type { UseIonRouterResult } from '@ionic/vue';
import { log } from '@/core/log';
import { router } from '@/core/router';

let ionRouter: UseIonRouterResult | undefined;

export function bindViewHistory(viewRouter: UseIonRouterResult): void {
  ionRouter = viewRouter;
}

/** Where to go back to when there is no previous view. */
export function fallbackBackTarget(currentPath: string, historyState: unknown): string {
  const back = (historyState as { back?: unknown } | null | undefined)?.back;
  if (typeof back === 'string' && back !== '') return back;
  const first = currentPath.split('?')[0].split('#')[0].split('/')[1] ?? '';
  return '/' + first;
}

function navigateAsRoot(path: string): void {
  if (ionRouter) ionRouter.navigate(path, 'root', 'replace');
  else void router.replace(path);
}

/**
 * Goes back in the view history when there is a previous view; otherwise starts a new history at
 * the previous document address, or at the first path segment of the current address.
 */
export function goBack(): void {
  if (ionRouter?.canGoBack()) {
    log('canGoBack');
    ionRouter.back();
    return;
  }
  log('cannotGoBack');
  navigateAsRoot(fallbackBackTarget(router.currentRoute.value.path, window.history.state));
}

/** Replaces the current entry with `path` and starts a new history there. */
export function goBackWhileOnboarding(path: string): void {
  navigateAsRoot(path);
}
