import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, DARK_PALETTE_CLASS } from './theme';

/** A system colour-scheme preference that the test can flip. */
function systemPreference(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  vi.spyOn(window, 'matchMedia').mockImplementation(() => query as unknown as MediaQueryList);
  return {
    flip(next: boolean) {
      dark = next;
      for (const listener of [...listeners]) listener();
    },
    listeners,
  };
}

const isDark = () => document.documentElement.classList.contains(DARK_PALETTE_CLASS);

afterEach(() => vi.restoreAllMocks());

describe('applyTheme', () => {
  it('follows the system while "auto" is in force, and stops following on a fixed theme', () => {
    const system = systemPreference(false);
    applyTheme('auto');
    expect(isDark()).toBe(false);
    system.flip(true);
    expect(isDark()).toBe(true);

    applyTheme('light');
    expect(isDark()).toBe(false);
    system.flip(false);
    system.flip(true);
    expect(isDark()).toBe(false);
    expect(system.listeners.size).toBe(0);

    applyTheme('dark');
    expect(isDark()).toBe(true);
  });
});
