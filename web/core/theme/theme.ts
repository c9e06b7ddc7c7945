/**
 * Light and dark appearance: "dark" and "light" are fixed, "auto" follows the system preference
 * and keeps following it while it is in force.
 */
export type Theme = 'auto' | 'dark' | 'light';

export const DARK_PALETTE_CLASS = 'ion-palette-dark';

const DARK_QUERY = '(prefers-color-scheme: dark)';

let systemListener: { query: MediaQueryList; handler: () => void } | undefined;

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

export function isDark(theme: string, prefersDark: boolean): boolean {
  if (theme === 'dark') return true;
  if (theme === 'light') return false;
  return prefersDark;
}

function paint(theme: string): void {
  document.documentElement.classList.toggle(DARK_PALETTE_CLASS, isDark(theme, systemPrefersDark()));
}

/** Applies the theme to the whole document; unknown values count as "auto". */
export function applyTheme(theme: string): void {
  if (systemListener) {
    systemListener.query.removeEventListener('change', systemListener.handler);
    systemListener = undefined;
  }
  paint(theme);
  if (theme !== 'dark' && theme !== 'light' && typeof window.matchMedia === 'function') {
    const query = window.matchMedia(DARK_QUERY);
    const handler = () => paint(theme);
    query.addEventListener('change', handler);
    systemListener = { query, handler };
  }
}
