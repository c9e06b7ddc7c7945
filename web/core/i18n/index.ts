/**
 * Message catalogues. Every area keeps its texts in `web/<area>/locales/<lang>.json`; they are
 * merged here into one tree per language. Messages are plain texts (no placeholders or plural
 * forms), so they are returned as they are written. A key missing in a language shows English.
 */
import { createI18n, type MessageCompiler } from 'vue-i18n';
import { log } from '@/core/log';
import { storedSettings } from '@/core/storage';

export const LANGUAGES = ['en', 'de', 'es', 'fr', 'pt', 'ru'] as const;
export type Language = (typeof LANGUAGES)[number];
/** What the language setting may hold: a language, or "auto" (English texts, en-US dates). */
export type LanguageSetting = Language | 'auto';

/** Preference order when the language is chosen at first start. */
const FIRST_START_ORDER: readonly Language[] = ['en', 'ru', 'es', 'fr', 'de', 'pt'];

export type MessageTree = { [key: string]: string | MessageTree };

function isTree(value: unknown): value is MessageTree {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function mergeTrees(into: MessageTree, from: MessageTree, path = ''): MessageTree {
  for (const [key, value] of Object.entries(from)) {
    const here = path ? `${path}.${key}` : key;
    const existing = into[key];
    if (isTree(value)) {
      if (existing !== undefined && !isTree(existing)) log(here, 'i18n - a text and a section share the key');
      into[key] = mergeTrees(isTree(existing) ? existing : {}, value, here);
    } else if (typeof value === 'string') {
      if (existing !== undefined && existing !== value) log(here, 'i18n - key defined twice, the later text wins');
      into[key] = value;
    }
  }
  return into;
}

/** Merges catalogue modules keyed by file path (".../locales/<lang>.json") into one tree per language. */
export function mergeCatalogues(files: Record<string, unknown>): Record<Language, MessageTree> {
  const merged = Object.fromEntries(LANGUAGES.map((l) => [l, {} as MessageTree])) as Record<Language, MessageTree>;
  for (const path of Object.keys(files).sort()) {
    const lang = /\/locales\/([a-z]{2})\.json$/.exec(path)?.[1] as Language | undefined;
    if (!lang || !LANGUAGES.includes(lang)) continue;
    const module = files[path] as { default?: unknown } | undefined;
    const tree = module && 'default' in module ? module.default : module;
    if (isTree(tree)) mergeTrees(merged[lang], tree);
  }
  return merged;
}

const catalogueFiles = import.meta.glob('../../**/locales/*.json', { eager: true });
export const messages = mergeCatalogues(catalogueFiles);

// Texts are plain: the message is its own text, whatever characters it holds.
const plainText: MessageCompiler = (source) => {
  const text = typeof source === 'string' ? source : '';
  return () => text;
};

export const i18n = createI18n({
  legacy: false,
  globalInjection: true,
  locale: 'en',
  fallbackLocale: 'en',
  messages,
  messageCompiler: plainText,
  missingWarn: false,
  fallbackWarn: false,
  warnHtmlMessage: false,
});

let setting: LanguageSetting = 'en';

export function isLanguageSetting(value: unknown): value is LanguageSetting {
  return value === 'auto' || (typeof value === 'string' && (LANGUAGES as readonly string[]).includes(value));
}

/** Switches the catalogues (and the date conventions) to a language or "auto". */
export function setLanguage(code: string): void {
  if (!isLanguageSetting(code)) throw new RangeError(`Unknown language "${code}"`);
  setting = code;
  i18n.global.locale.value = code === 'auto' ? 'en' : code;
  if (typeof document !== 'undefined') document.documentElement.lang = code === 'auto' ? 'en' : code;
}

/** The language setting in force ("auto" included). */
export function currentLanguageSetting(): LanguageSetting {
  return setting;
}

/** The language whose texts and date conventions are shown ("auto" shows English). */
export function currentLanguage(): Language {
  return setting === 'auto' ? 'en' : setting;
}

/** Reads `stored_settings_language` and switches to it when it is set. */
export async function applyStoredLanguage(): Promise<void> {
  const stored = await storedSettings.get<unknown>('stored_settings_language');
  if (stored === undefined || stored === null || stored === '') return;
  if (!isLanguageSetting(stored)) {
    log(stored, 'i18n - applyStoredLanguage() unknown language setting:');
    return;
  }
  setLanguage(stored);
}

/** First start: the first language in preference order that the web view lists exactly, else "auto". */
export function chooseInitialLanguage(
  preferred: readonly string[] = typeof navigator !== 'undefined' ? navigator.languages ?? [] : [],
): LanguageSetting {
  return FIRST_START_ORDER.find((l) => preferred.includes(l)) ?? 'auto';
}

/** The text of a catalogue key in the current language (English when missing there). */
export function t(key: string): string {
  return i18n.global.t(key);
}
