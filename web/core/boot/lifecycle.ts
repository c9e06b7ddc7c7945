/**
 * What the root component does while the document lives: first start, theme, the start-up work
 * for a signed-in user, and pausing and resuming with the window's visibility.
 */
import { reactive } from 'vue';
import { log, setDebugMode } from '@/core/log';
import { storedAccount, storedSettings } from '@/core/storage';
import { startIncomingCallPoll, stopIncomingCallPoll } from '@/core/push/incomingCallPoll';
import { createCacheDirectory, restoreLcFromLocalStorage, storeLcToLocalStorage } from '@/core/fileCache';
import { applyMenuRule } from '@/core/router/menuRule';
import { showShareReceived } from '@/core/dialogs';
import { applyTheme } from '@/core/theme/theme';
import { applyFirstStartDefaults, browserEnvironment } from './firstStart';
import { loadAccount } from './accountHooks';
import { openCountersChannel, refreshCounters, type CountersChannel } from './realtimeBridge';

export const COUNTERS_REFRESH_MS = 10_000;
/**
 * The sign-out screen wipes everything and leaves only by loading /login afresh; there the root
 * component writes nothing (no first-start defaults, which would also reload the document into
 * another wipe) and runs no start-up work.
 */
export const SIGN_OUT_PATH = '/out';
export const ANALYTICS_SCRIPT_ID = 'analytics-script';

export interface AppState {
  username: string | null;
  theme: string;
  isAuthenticating: boolean;
  isAuthenticated: boolean;
  /** The device-owner protection setting. */
  isSecuredWithBiometry: boolean;
  debugMode: boolean;
}

/**
 * The cover over the whole window: never displayed without device-owner protection; with it, out
 * of the way exactly while the application is active and no check runs.
 */
export function coverClassFor(state: Pick<AppState, 'isSecuredWithBiometry' | 'isAuthenticating' | 'isAuthenticated'>): string {
  if (!state.isSecuredWithBiometry) return 'disabled';
  return !state.isAuthenticating && state.isAuthenticated ? 'hidden' : '';
}

export interface CurrentRoute {
  name: string | symbol | null | undefined;
  path: string;
}

export class AppLifecycle {
  readonly state: AppState = reactive({
    username: null,
    theme: 'auto',
    isAuthenticating: false,
    isAuthenticated: false,
    isSecuredWithBiometry: false,
    debugMode: false,
  });

  private countersChannel: CountersChannel | undefined;
  private countersTimer: ReturnType<typeof setInterval> | undefined;
  /** Start-up runs one after another, so an activation never overlaps the previous run. */
  private startupChain: Promise<void> = Promise.resolve();
  private readonly onShare = (event: Event) => {
    showShareReceived((event as CustomEvent).detail).catch((error: unknown) => log(error, 'App - shareReceived error:'));
  };
  private readonly onVisibility = () => {
    const step = document.visibilityState === 'visible' ? this.becomeActive() : this.becomeInactive();
    step.catch((error: unknown) => log(error, 'App - visibility change error:'));
  };

  constructor(
    private readonly currentRoute: () => CurrentRoute,
    private readonly reloadDocument: () => void = () => window.location.reload(),
  ) {}

  /** Runs when the root component is mounted. Resolves to false when the document reloads. */
  async mount(): Promise<boolean> {
    window.addEventListener('shareReceived', this.onShare);

    this.state.username = (await storedAccount.get<string>('stored_account_username')) ?? null;
    this.state.isSecuredWithBiometry = (await storedSettings.get<boolean>('stored_settings_fingerprintFaceIdProtection')) === true;
    this.state.isAuthenticating = false;
    this.state.isAuthenticated = false;

    const signingOut = this.currentRoute().path === SIGN_OUT_PATH;
    await this.loadTheme(!signingOut);

    if (!signingOut && (await applyFirstStartDefaults(browserEnvironment(), this.reloadDocument))) return false;

    // The desktop has no device-owner check: the start-up work runs at once.
    await this.startupWork();
    this.state.isAuthenticating = false;
    this.state.isAuthenticated = true;
    if (this.state.username !== null && document.visibilityState === 'visible') this.startCountersTimer();

    document.addEventListener('visibilitychange', this.onVisibility);
    return true;
  }

  unmount(): void {
    stopIncomingCallPoll();
    this.stopCountersTimer();
    this.countersChannel?.close();
    this.countersChannel = undefined;
    window.removeEventListener('shareReceived', this.onShare);
    document.removeEventListener('visibilitychange', this.onVisibility);
  }

  private async loadTheme(storeDefault: boolean): Promise<void> {
    let theme = await storedSettings.get<string>('stored_settings_theme');
    if (theme === undefined || theme === null) {
      theme = 'auto';
      if (storeDefault) await storedSettings.set('stored_settings_theme', theme);
    }
    this.state.theme = theme;
    applyTheme(theme);
  }

  /** The start-up work; runs on mount and on every activation. */
  startupWork(): Promise<void> {
    const run = this.startupChain.then(() => this.runStartupWork());
    this.startupChain = run.catch(() => undefined);
    return run;
  }

  private async runStartupWork(): Promise<void> {
    if (this.currentRoute().path === SIGN_OUT_PATH) return;
    if ((await storedSettings.get<boolean>('stored_settings_collectStatistics')) === true) addAnalyticsScript();

    const route = this.currentRoute();
    await applyMenuRule(route.name?.toString(), route.path);

    const debugMode = (await storedSettings.get<boolean>('stored_settings_enableDebugMode')) === true;
    this.state.debugMode = debugMode;
    setDebugMode(debugMode);

    this.state.username = (await storedAccount.get<string>('stored_account_username')) ?? null;
    if (this.state.username === null) return;

    try {
      await loadAccount();
    } catch (error) {
      // Without fresh account data the rest waits for the next activation.
      log(error, 'App - loadAccountData() error:');
      return;
    }

    this.countersChannel?.close();
    this.countersChannel = undefined;
    try {
      this.countersChannel = await openCountersChannel();
    } catch (error) {
      log(error, 'App - openCountersChannel() error:');
    }
    await this.refreshCountersLogged();

    startIncomingCallPoll();

    try {
      await createCacheDirectory();
      await restoreLcFromLocalStorage();
    } catch (error) {
      log(error, 'App - file cache error:');
    }
  }

  private async refreshCountersLogged(): Promise<void> {
    try {
      await refreshCounters();
    } catch (error) {
      log(error, 'App - refreshCounters() error:');
    }
  }

  startCountersTimer(): void {
    this.stopCountersTimer();
    this.countersTimer = setInterval(() => {
      void this.refreshCountersLogged();
    }, COUNTERS_REFRESH_MS);
  }

  stopCountersTimer(): void {
    if (this.countersTimer !== undefined) clearInterval(this.countersTimer);
    this.countersTimer = undefined;
  }

  get countersTimerRunning(): boolean {
    return this.countersTimer !== undefined;
  }

  /** The window became visible. */
  async becomeActive(): Promise<void> {
    if (this.state.username !== null) {
      void this.refreshCountersLogged();
      this.startCountersTimer();
    }
    this.state.isSecuredWithBiometry = (await storedSettings.get<boolean>('stored_settings_fingerprintFaceIdProtection')) === true;
    try {
      await restoreLcFromLocalStorage();
    } catch (error) {
      log(error, 'App - restoreLcFromLocalStorage() error:');
    }
    await this.startupWork();
    this.state.isAuthenticating = false;
    this.state.isAuthenticated = true;
  }

  /** The window was hidden. */
  async becomeInactive(): Promise<void> {
    if (this.state.username !== null) this.stopCountersTimer();
    this.state.isAuthenticating = false;
    this.state.isAuthenticated = false;
    try {
      await storeLcToLocalStorage();
    } catch (error) {
      log(error, 'App - storeLcToLocalStorage() error:');
    }
  }
}

/** Adds the analytics loader once; it acts only on the service's own web host. */
export function addAnalyticsScript(): void {
  if (document.getElementById(ANALYTICS_SCRIPT_ID)) return;
  const script = document.createElement('script');
  script.id = ANALYTICS_SCRIPT_ID;
  script.src = '/scripts/analytics.js';
  script.async = true;
  document.head.appendChild(script);
}
