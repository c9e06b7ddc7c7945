import { beforeEach, describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  applyStoredLanguage,
  chooseInitialLanguage,
  currentLanguageSetting,
  i18n,
  LANGUAGES,
  mergeCatalogues,
  setLanguage,
  t,
} from './index';
import { initStorage, secureStorage, storedSettings } from '@/core/storage';

beforeEach(() => setLanguage('en'));

describe('catalogues', () => {
  it('merge the trees of every area per language, later files adding keys', () => {
    const merged = mergeCatalogues({
      '/web/core/locales/en.json': { default: { components: { 'confirm-action': { cancel: 'Cancel' } } } },
      '/web/messaging/locales/en.json': { default: { components: { forward: { send: 'Send' } }, chat: { chat: { hi: 'Hi' } } } },
      '/web/messaging/locales/de.json': { default: { chat: { chat: { hi: 'Hallo' } } } },
      '/web/other/locales/xx.json': { default: { a: { b: { c: 'ignored' } } } },
    });
    expect(merged.en).toEqual({
      components: { 'confirm-action': { cancel: 'Cancel' }, forward: { send: 'Send' } },
      chat: { chat: { hi: 'Hi' } },
    });
    expect(merged.de).toEqual({ chat: { chat: { hi: 'Hallo' } } });
    expect(merged.ru).toEqual({});
  });

  it('hold the core texts in all six languages', () => {
    for (const lang of LANGUAGES) {
      setLanguage(lang);
      for (const key of ['components.confirm-action.cancel', 'components.date_formatter.yesterday']) {
        expect(t(key)).not.toBe(key);
      }
    }
    setLanguage('ru');
    expect(t('components.confirm-action.cancel')).toBe('Отмена');
  });

  it('every area\'s catalogues of the other languages have exactly the English keys, none empty', () => {
    const web = join(process.cwd(), 'web');
    const localeDirs = (dir: string): string[] =>
      readdirSync(dir, { withFileTypes: true })
        .filter((entry) => entry.isDirectory() && entry.name !== 'node_modules' && entry.name !== 'public')
        .flatMap((entry) => (entry.name === 'locales' ? [join(dir, entry.name)] : localeDirs(join(dir, entry.name))));
    const keys = (tree: object, prefix = ''): string[] =>
      Object.entries(tree).flatMap(([k, v]) => (typeof v === 'object' ? keys(v as object, `${prefix}${k}.`) : [`${prefix}${k}`]));
    const texts = (tree: object): unknown[] =>
      Object.values(tree).flatMap((v) => (typeof v === 'object' && v !== null ? texts(v as object) : [v]));
    const dirs = localeDirs(web).filter((dir) => readdirSync(dir).some((file) => file.endsWith('.json')));
    expect(dirs).toContain(join(web, 'core/locales'));
    for (const dir of dirs) {
      const en = keys(JSON.parse(readFileSync(join(dir, 'en.json'), 'utf8'))).sort();
      for (const lang of LANGUAGES) {
        const tree = JSON.parse(readFileSync(join(dir, `${lang}.json`), 'utf8')) as object;
        expect(keys(tree).sort(), `${dir}/${lang}.json`).toEqual(en);
        expect(texts(tree).filter((text) => typeof text !== 'string' || text === ''), `${dir}/${lang}.json`).toEqual([]);
      }
    }
  });

  it('show English for a key missing in the current language, and the key when missing everywhere', () => {
    i18n.global.mergeLocaleMessage('en', { only: { en: { here: 'English only' } } });
    setLanguage('fr');
    expect(t('only.en.here')).toBe('English only');
    expect(t('no.such.key')).toBe('no.such.key');
  });

  it('return texts as written, whatever characters they hold', () => {
    const text = 'Mail me @ {name} | 50% <b>off</b>';
    i18n.global.mergeLocaleMessage('en', { plain: { plain: { text } } });
    expect(t('plain.plain.text')).toBe(text);
  });

});

describe('language choice', () => {
  it.each([
    [['de-DE', 'de', 'ru'], 'ru'],
    [['pt', 'fr', 'en'], 'en'],
    [['fr-FR', 'es'], 'es'],
    [['en-US', 'pt-BR'], 'auto'],
    [[], 'auto'],
  ])('at first start from %j is %s', (preferred, chosen) => {
    expect(chooseInitialLanguage(preferred)).toBe(chosen);
  });

  it('"auto" shows English texts', () => {
    setLanguage('auto');
    expect(i18n.global.locale.value).toBe('en');
    expect(t('components.date_formatter.today')).toBe('Today');
  });

  it('switches to the stored setting and ignores a damaged one', async () => {
    await initStorage();
    await secureStorage.clear();
    await applyStoredLanguage();
    expect(currentLanguageSetting()).toBe('en');
    await storedSettings.set('stored_settings_language', 'de');
    await applyStoredLanguage();
    expect(t('components.date_formatter.today')).toBe('Heute');
    await storedSettings.set('stored_settings_language', 'klingon');
    await applyStoredLanguage();
    expect(currentLanguageSetting()).toBe('de');
    expect(() => setLanguage('xx')).toThrow(RangeError);
  });
});
