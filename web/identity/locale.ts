/**
 * Locale-derived defaults of the account.
 */

/** Regions whose calendars start the week on Monday. */
const MONDAY_REGIONS = new Set([
  'AD', 'AL', 'AM', 'AT', 'BA', 'BE', 'BG', 'BY', 'CH', 'CY', 'CZ', 'DE', 'DK', 'EE', 'ES', 'FI',
  'FO', 'FR', 'GB', 'GE', 'GI', 'GR', 'HR', 'HU', 'IE', 'IS', 'IT', 'LI', 'LT', 'LU', 'LV', 'MC',
  'MD', 'MK', 'MT', 'NL', 'NO', 'PL', 'PT', 'RO', 'RS', 'SE', 'SI', 'SK', 'SM', 'TR', 'UA', 'VA',
]);

/** Languages whose speakers start the week on Monday whatever the region. */
const MONDAY_LANGUAGE_PREFIXES = ['DE', 'FR', 'RU', 'IT', 'ES', 'PT', 'NL', 'SV', 'FI', 'PL', 'CS', 'SK', 'HU', 'EL'];

function browserLanguage(): string {
  return typeof navigator !== 'undefined' ? navigator.language ?? '' : '';
}

/**
 * The default first day of the week for a language tag (the web view's own by default):
 * 1 (Monday) or 7 (Sunday).
 */
export function weekStartForLocale(languageTag: string = browserLanguage()): 1 | 7 {
  const tag = (languageTag || 'en-US').toUpperCase();
  const dash = tag.indexOf('-');
  const region = dash >= 0 ? tag.slice(dash + 1) : '';
  if (MONDAY_REGIONS.has(region)) return 1;
  if (MONDAY_LANGUAGE_PREFIXES.some((prefix) => tag.startsWith(prefix))) return 1;
  return 7;
}
