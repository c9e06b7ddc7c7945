/**
 * Push notifications and the incoming-call poll.
 *
 * The push-link store is in place: the splash screen and the root component follow a link that a
 * notification click leaves in it. Loading the push service, its plugin, signing the
 * subscription out and the incoming-call poll are not wired in this build yet: those functions
 * note that they were called and do nothing else.
 */
import type { App } from 'vue';
import { defineStore } from 'pinia';
import { log } from '@/core/log';

/** Paths on which no incoming-call poll runs (a waiting call would take the user away). */
export const CALL_POLL_EXCLUDED_PREFIXES = ['/splash', '/login', '/register', '/onboarding', '/calls/call'];

export function isCallPollPausedPath(path: string): boolean {
  return CALL_POLL_EXCLUDED_PREFIXES.some((prefix) => path.startsWith(prefix));
}

/** Asks for the push service's page script (done once when the document's module loads). */
export function loadPushScript(): void {
  log('push service script is not loaded in this build', 'push - loadPushScript()');
}

/** The push plugin that the application start installs. */
export const pushPlugin = {
  install(_app: App): void {
    log('push service is not initialised in this build', 'push - pushPlugin.install()');
  },
};

/** Signs the push subscription out (sign-out screen). */
export async function pushLogout(): Promise<void> {
  log('no push subscription to sign out in this build', 'push - pushLogout()');
}

/** Starts the incoming-call poll (at most one runs). */
export function startIncomingCallPoll(): void {
  log('incoming-call poll is not available in this build', 'App - startInterval()');
}

/** Stops the incoming-call poll. */
export function stopIncomingCallPoll(): void {
  log('incoming-call poll is not available in this build', 'App - stopInterval()');
}

/** Where the router is reached from the store without importing it here (it imports screens). */
type Replace = (path: string) => unknown;
let replaceRoute: Replace | undefined;

export function setPushLinkNavigator(replace: Replace): void {
  replaceRoute = replace;
}

export const usePushLinkStore = defineStore('push_notification_link', {
  state: () => ({ pnLink: null as string | null }),
  actions: {
    /** Stores the link and follows it at once. */
    setPnLink(link: string) {
      this.pnLink = link;
      this.redirectToPnLink();
    },
    clearPnLink() {
      this.pnLink = null;
    },
    redirectToPnLink() {
      if (this.pnLink === null) return;
      const link = this.pnLink;
      if (replaceRoute) replaceRoute(link);
      this.clearPnLink();
    },
  },
});
