import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: string[] = [];
const record = (name: string) =>
  vi.fn(async () => {
    calls.push(name);
  });

const loadAccountData = record('loadAccountData');
const channels: { close: ReturnType<typeof vi.fn>; id: number }[] = [];
const openCountersChannel = vi.fn(async () => {
  calls.push('openCountersChannel');
  const channel = { id: channels.length + 1, close: vi.fn(() => calls.push(`close ${channel.id}`)) };
  channels.push(channel);
  return channel;
});
const refreshCounters = record('refreshCounters');
const startIncomingCallPoll = vi.fn(() => calls.push('startIncomingCallPoll'));
const stopIncomingCallPoll = vi.fn(() => calls.push('stopIncomingCallPoll'));
const restoreLcFromLocalStorage = record('restoreLc');
const storeLcToLocalStorage = record('storeLc');

vi.mock('./realtimeBridge', () => ({ openCountersChannel, refreshCounters }));
vi.mock('@/core/push/incomingCallPoll', () => ({ startIncomingCallPoll, stopIncomingCallPoll }));
vi.mock('@/core/fileCache', () => ({
  createCacheDirectory: async () => undefined,
  restoreLcFromLocalStorage,
  storeLcToLocalStorage,
}));
vi.mock('@/core/router/menuRule', () => ({ applyMenuRule: async () => undefined }));
const showShareReceived = vi.fn(async () => undefined);
vi.mock('@/core/dialogs', () => ({ showShareReceived }));

const { initStorage, secureStorage, storedAccount, storedSettings, storedSystemData } = await import('@/core/storage');
const { AppLifecycle, coverClassFor } = await import('./lifecycle');
const { setAccountLoader } = await import('./accountHooks');
setAccountLoader(loadAccountData);

const route = () => ({ name: 'Timeline', path: '/timeline' });

async function signedIn(): Promise<void> {
  await storedSystemData.set('stored_system_are_default_settings_applied', true);
  await storedAccount.set('stored_account_username', 'ada');
}

beforeEach(async () => {
  vi.clearAllMocks();
  calls.length = 0;
  channels.length = 0;
  await initStorage();
  await secureStorage.clear();
});

describe('root component lifecycle', () => {
  it('on an empty store writes the defaults and reloads instead of starting up', async () => {
    const reload = vi.fn();
    const lifecycle = new AppLifecycle(route, reload);
    expect(await lifecycle.mount()).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(await storedSettings.get('stored_settings_theme')).toBe('auto');
    expect(await storedSystemData.get('stored_system_are_default_settings_applied')).toBe(true);
    expect(calls).toEqual([]);
    lifecycle.unmount();
  });

  it('on the sign-out screen writes nothing, does not reload and runs no start-up work', async () => {
    const reload = vi.fn();
    const lifecycle = new AppLifecycle(() => ({ name: 'Out', path: '/out' }), reload);
    expect(await lifecycle.mount()).toBe(true);
    await lifecycle.becomeActive();
    expect(reload).not.toHaveBeenCalled();
    expect(await secureStorage.keys()).toEqual([]);
    expect(calls).toEqual(['restoreLc']);
    lifecycle.unmount();
  });

  it('for a signed-in user loads the account, then channel, counters, call poll and file cache', async () => {
    await signedIn();
    const lifecycle = new AppLifecycle(route);
    expect(await lifecycle.mount()).toBe(true);
    expect(calls).toEqual(['loadAccountData', 'openCountersChannel', 'refreshCounters', 'startIncomingCallPoll', 'restoreLc']);
    expect(lifecycle.state.isAuthenticated).toBe(true);
    expect(lifecycle.countersTimerRunning).toBe(true);
    lifecycle.unmount();
    expect(channels[0].close).toHaveBeenCalled();
    expect(lifecycle.countersTimerRunning).toBe(false);
  });

  it('skips the rest of the start-up work when the account cannot be loaded', async () => {
    await signedIn();
    loadAccountData.mockRejectedValueOnce(new Error('service unreachable'));
    const lifecycle = new AppLifecycle(route);
    await lifecycle.mount();
    expect(calls).toEqual([]);
    expect(lifecycle.state.isAuthenticated).toBe(true);
    // the next activation tries again
    await lifecycle.startupWork();
    expect(calls).toContain('openCountersChannel');
    lifecycle.unmount();
  });

  it('keeps at most one counters channel over repeated activations', async () => {
    await signedIn();
    const lifecycle = new AppLifecycle(route);
    await lifecycle.mount();
    await Promise.all([lifecycle.startupWork(), lifecycle.startupWork()]);
    expect(channels).toHaveLength(3);
    expect(channels[0].close).toHaveBeenCalled();
    expect(channels[1].close).toHaveBeenCalled();
    expect(channels[2].close).not.toHaveBeenCalled();
    // each close came before the next opening
    expect(calls.filter((call) => call.startsWith('close') || call === 'openCountersChannel')).toEqual([
      'openCountersChannel', 'close 1', 'openCountersChannel', 'close 2', 'openCountersChannel',
    ]);
    lifecycle.unmount();
  });

  it('pauses when hidden and resumes when shown', async () => {
    await signedIn();
    const lifecycle = new AppLifecycle(route);
    await lifecycle.mount();
    calls.length = 0;

    await lifecycle.becomeInactive();
    expect(lifecycle.countersTimerRunning).toBe(false);
    expect(lifecycle.state.isAuthenticated).toBe(false);
    expect(calls).toEqual(['storeLc']);

    calls.length = 0;
    await lifecycle.becomeActive();
    expect(lifecycle.countersTimerRunning).toBe(true);
    expect(lifecycle.state.isAuthenticated).toBe(true);
    expect(calls[0]).toBe('refreshCounters');
    expect(calls).toContain('loadAccountData');
    lifecycle.unmount();
  });

  it('without a user name runs none of the account work but follows the debug setting', async () => {
    await storedSystemData.set('stored_system_are_default_settings_applied', true);
    await storedSettings.set('stored_settings_enableDebugMode', true);
    const lifecycle = new AppLifecycle(route);
    await lifecycle.mount();
    expect(calls).toEqual([]);
    expect(lifecycle.state.debugMode).toBe(true);
    expect(lifecycle.countersTimerRunning).toBe(false);
    lifecycle.unmount();
  });

  it('adds the analytics loader once when statistics are collected', async () => {
    await storedSystemData.set('stored_system_are_default_settings_applied', true);
    await storedSettings.set('stored_settings_collectStatistics', true);
    const lifecycle = new AppLifecycle(route);
    await lifecycle.mount();
    await lifecycle.startupWork();
    const scripts = document.querySelectorAll('script#analytics-script');
    expect(scripts).toHaveLength(1);
    expect(scripts[0].getAttribute('src')).toBe('/scripts/analytics.js');
    lifecycle.unmount();
  });
});

describe('cover', () => {
  it.each([
    [false, false, false, 'disabled'],
    [false, false, true, 'disabled'],
    [true, false, true, 'hidden'],
    [true, true, true, ''], // a check is running
    [true, false, false, ''], // inactive
  ])('protection %s, authenticating %s, authenticated %s -> "%s"', (isSecuredWithBiometry, isAuthenticating, isAuthenticated, expected) => {
    expect(coverClassFor({ isSecuredWithBiometry, isAuthenticating, isAuthenticated })).toBe(expected);
  });
});

describe('root component wiring', () => {
  it('applies the stored theme and answers "shareReceived" until unmounted', async () => {
    await storedSystemData.set('stored_system_are_default_settings_applied', true);
    await storedSettings.set('stored_settings_theme', 'dark');
    const lifecycle = new AppLifecycle(route);
    await lifecycle.mount();
    expect(document.documentElement.classList.contains('ion-palette-dark')).toBe(true);

    window.dispatchEvent(new CustomEvent('shareReceived', { detail: 'photo.jpg' }));
    expect(showShareReceived).toHaveBeenCalledWith('photo.jpg');
    lifecycle.unmount();
    window.dispatchEvent(new CustomEvent('shareReceived', { detail: 'again.jpg' }));
    expect(showShareReceived).toHaveBeenCalledTimes(1);
  });
});
