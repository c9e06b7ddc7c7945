/**
 * Push notifications and the incoming-call poll.
 *
 * The push service's page script is loaded when the module loads; the application start
 * initialises the service, the subscription is tied to the user name (log in / log out) through
 * it, and notification clicks leave a link in the push-link store, which the splash screen and the
 * root component follow. When the script cannot be loaded those calls fail with
 * "OneSignal script failed to load.", which callers log and ignore.
 */
import type { App } from 'vue';
import { defineStore } from 'pinia';
import { log } from '@/core/log';
import { deployment } from '@/core/config/deployment';
import { runPushClick } from './clicks';

export * from './clicks';
export { newRoomName, callerOfRoom } from './roomName';

export interface PushInitOptions {
  appId: string;
  serviceWorkerPath: string;
  allowLocalhostAsSecureOrigin: boolean;
}

/** What the client uses of the push service's page object. */
export interface PushService {
  init?(options: PushInitOptions): Promise<void>;
  login(externalId: string): Promise<void>;
  logout(): Promise<void>;
  User?: { PushSubscription?: { optIn?: () => Promise<void> } };
  Notifications?: { addEventListener(event: string, listener: (event: unknown) => void): void };
}

type Deferred = Array<(service: PushService) => void | Promise<void>>;

declare global {
  interface Window {
    OneSignalDeferred?: Deferred;
  }
}

export const PUSH_SCRIPT_ID = 'onesignal-sdk';
export const PUSH_SCRIPT_FAILED = 'OneSignal script failed to load.';
/** A call the push service never answers (script loaded, service not set up) ends after this. */
export const PUSH_CALL_TIMEOUT_MS = 5_000;

type ScriptState = 'absent' | 'loading' | 'loaded' | 'failed';
let scriptState: ScriptState = 'absent';
const scriptWaiters: Array<() => void> = [];

function settleScript(state: 'loaded' | 'failed'): void {
  scriptState = state;
  for (const wake of scriptWaiters.splice(0)) wake();
}

/** Asks for the push service's page script (done once when the document's module loads). */
export function loadPushScript(): void {
  if (typeof document === 'undefined' || document.getElementById(PUSH_SCRIPT_ID)) return;
  window.OneSignalDeferred = window.OneSignalDeferred ?? [];
  const script = document.createElement('script');
  script.id = PUSH_SCRIPT_ID;
  script.src = deployment.pushScriptUrl;
  script.defer = true;
  // A page that answers with something other than the push script (an HTML fallback) still
  // fires "load"; only a script that defined the push service counts as loaded.
  script.addEventListener('load', () => {
    if ((window as { OneSignal?: unknown }).OneSignal !== undefined) {
      settleScript('loaded');
      return;
    }
    log(PUSH_SCRIPT_FAILED, 'push - loadPushScript()');
    settleScript('failed');
  });
  script.addEventListener('error', () => {
    log(PUSH_SCRIPT_FAILED, 'push - loadPushScript()');
    settleScript('failed');
  });
  scriptState = 'loading';
  document.head.appendChild(script);
}

function waitForScript(): Promise<void> {
  if (scriptState === 'loaded' || scriptState === 'failed') return Promise.resolve();
  return new Promise((resolve) => scriptWaiters.push(resolve));
}

/**
 * Runs one call against the push service once its script is there. Rejects with
 * "OneSignal script failed to load." when the script is missing or failed, and with a timeout
 * error when the service does not answer.
 */
async function withPushService<T>(what: string, call: (service: PushService) => Promise<T>, limited = true): Promise<T> {
  if (scriptState === 'absent') throw new Error(PUSH_SCRIPT_FAILED);
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The time limit covers a script that is still loading as well as a service that never answers.
  // Work nobody waits for (initialising, wiring clicks) has none: a slow script must not lose it.
  const limit = new Promise<never>((_, reject) => {
    if (limited) timer = setTimeout(() => reject(new Error(`OneSignal did not answer ${what} in time.`)), PUSH_CALL_TIMEOUT_MS);
  });
  const run = async (): Promise<T> => {
    await waitForScript();
    if (scriptState === 'failed' || !window.OneSignalDeferred) throw new Error(PUSH_SCRIPT_FAILED);
    const queue = window.OneSignalDeferred;
    return new Promise<T>((resolve, reject) => {
      queue.push(async (service) => {
        try {
          resolve(await call(service));
        } catch (error) {
          reject(error);
        }
      });
    });
  };
  try {
    return await Promise.race([run(), limit]);
  } finally {
    clearTimeout(timer);
  }
}

/** Ties the push subscription to the user name (the push service's external id). */
export async function pushLogin(username: string): Promise<void> {
  await withPushService('login', (service) => service.login(username));
}

/** Re-ties the subscription: log it out, then in again under the user name. */
export async function associatePushWithUser(username: string): Promise<void> {
  await pushLogout();
  await pushLogin(username);
}

/** Opts the subscription in (after the user dismissed the push hint on the login screen). */
export async function pushOptIn(): Promise<void> {
  await withPushService('opt-in', async (service) => {
    await service.User?.PushSubscription?.optIn?.();
  });
}

export const PUSH_SERVICE_WORKER_PATH = 'OneSignalSDKWorker.js';
export const PUSH_ALREADY_INITIALISED = 'OneSignal is already initialized.';
let initialised = false;

/** Initialises the push service with the deployment's application id; only once per document. */
export async function initPushService(): Promise<void> {
  if (initialised) throw new Error(PUSH_ALREADY_INITIALISED);
  initialised = true;
  await withPushService('init', async (service) => {
    await service.init?.({ appId: deployment.pushAppId, serviceWorkerPath: PUSH_SERVICE_WORKER_PATH, allowLocalhostAsSecureOrigin: true });
  }, false);
}

/** The push plugin that the application start installs. */
export const pushPlugin = {
  install(_app: App): void {
    initPushService().catch((error: unknown) => log(error, 'push - initialisation failed:'));
  },
};

/**
 * Wires notification clicks to the push-link store (and empty handlers for the permission prompt
 * being shown and a notification being dismissed: the push service's own prompt flow applies).
 */
export async function listenToPushClicks(setLink: (link: string) => void): Promise<void> {
  await withPushService('listening', async (service) => {
    const notifications = service.Notifications;
    if (!notifications) throw new Error('The push service offers no notification events.');
    notifications.addEventListener('click', (event) => {
      runPushClick(event, setLink).catch((error: unknown) => log(error, 'push - notification click failed:'));
    });
    notifications.addEventListener('permissionPromptDisplay', () => {});
    notifications.addEventListener('dismiss', () => {});
  }, false);
}

/** Signs the push subscription out (sign-out screen, and before every log-in). */
export async function pushLogout(): Promise<void> {
  await withPushService('logout', (service) => service.logout());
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
