import { afterEach, describe, expect, it, vi } from 'vitest';

const flavour = vi.hoisted(() => ({ production: false }));
vi.mock('@/core/api/flavour', () => ({
  isProductionBuild: () => flavour.production,
  isTestBuild: () => !flavour.production,
}));

import { isLogEnabled, log, onLogEntry, setDebugMode } from './log';

afterEach(() => {
  flavour.production = false;
  setDebugMode(false);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function capture() {
  const entries: string[] = [];
  const stop = onLogEntry((e) => entries.push(e));
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  return { entries, stop };
}

describe('diagnostic log', () => {
  it('numbers entries and hands them to listeners until they unsubscribe', () => {
    const { entries, stop } = capture();
    log('tokenManagment - refreshAllTokens() started');
    log({ access: 'a' }, 'tokenManagment - refreshAllTokens() api_refreshTokens() response: ');
    stop();
    log('not seen');
    expect(entries).toHaveLength(2);
    const [first, second] = entries.map((e) => /^\[Log ID: (\d+)\] - (.*)$/s.exec(e));
    expect(Number(second![1])).toBe(Number(first![1]) + 1);
    expect(first![2]).toBe('tokenManagment - refreshAllTokens() started');
    expect(second![2]).toBe('tokenManagment - refreshAllTokens() api_refreshTokens() response: {"access":"a"}');
  });

  it.each([
    ['a test build served locally', false, 'localhost', false, true],
    ['a test build served elsewhere', false, 'example.org', false, false],
    ['a test build elsewhere in debug mode', false, 'example.org', true, true],
    ['a production build in debug mode', true, 'localhost', true, false],
  ])('writes in %s: %s', (_, production, hostname, debug, writes) => {
    flavour.production = production;
    vi.stubGlobal('location', { hostname });
    setDebugMode(debug);
    const { entries, stop } = capture();
    log('x');
    stop();
    expect(isLogEnabled()).toBe(writes);
    expect(entries).toHaveLength(writes ? 1 : 0);
    expect(console.log).toHaveBeenCalledTimes(writes ? 1 : 0);
  });

  it('a failing listener does not break the caller or other listeners', () => {
    const { entries, stop } = capture();
    const stopBad = onLogEntry(() => {
      throw new Error('broken console');
    });
    expect(() => log('still logged')).not.toThrow();
    stop();
    stopBad();
    expect(entries).toHaveLength(1);
  });
});
