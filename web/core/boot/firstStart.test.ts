import { beforeEach, describe, expect, it, vi } from 'vitest';
import { initStorage, secureStorage, storedAccount, storedSettings, storedSystemData } from '@/core/storage';
import { deployment } from '@/core/config/deployment';
import { applyFirstStartDefaults, chooseLanguage, firstStartDefaults, writeFirstStartDefaults } from './firstStart';
import { setWeekStartRule } from './accountHooks';

const env = { languages: ['de-DE', 'de'], languageTag: 'de-DE' };

beforeEach(async () => {
  // The identity feature registers the real rule at start-up; this one marks that it is used.
  setWeekStartRule((tag) => (tag === 'de-DE' ? 1 : 7));
  await initStorage();
  await secureStorage.clear();
});

describe('chooseLanguage', () => {
  it.each([
    [['en-US'], 'auto'], // no exact "en" entry
    [['en-US', 'en'], 'en'],
    [['de', 'ru'], 'ru'], // the product's order decides, not the user's
    [['pt-BR', 'pt'], 'pt'],
    [['it', 'ja'], 'auto'],
    [[], 'auto'],
  ])('%j -> %s', (languages, expected) => {
    expect(chooseLanguage(languages)).toBe(expected);
  });
});

describe('first-start defaults', () => {
  it('covers every key once with its value', () => {
    const entries = firstStartDefaults(env);
    const keys = entries.map((entry) => entry.key);
    expect(new Set(keys).size).toBe(keys.length);
    const value = (key: string) => entries.find((entry) => entry.key === key)?.value;
    expect(value('stored_settings_language')).toBe('de');
    expect(value('stored_settings_enableDebugMode')).toBe(false);
    expect(value('stored_settings_restoreApplicationState')).toBe(true);
    expect(value('stored_account_week_start')).toBe(1);
    expect(value('stored_account_extra_phones')).toEqual([]);
    expect(value('stored_account_timezone')).toBe('UTC +00:00');
    expect(value('stored_account_avatar')).toBe(`${deployment.resourcesHost}/avatars/default-avatar-150.webp`);
    expect(value('stored_account_store_key_backup_on_server')).toBe(true);
    expect(value('stored_system_backend_ip')).toBe('');
    expect(keys.filter((key) => key.startsWith('stored_settings_'))).toHaveLength(28);
    expect(keys.filter((key) => key.startsWith('stored_account_'))).toHaveLength(26);
  });

  it('writes only where a key is absent', async () => {
    await storedSettings.set('stored_settings_theme', 'dark');
    await storedSettings.set('stored_settings_enableDebugMode', true);
    await storedSettings.set('stored_settings_collectStatistics', false);
    await storedAccount.set('stored_account_first_name', 'Ada');
    await storedAccount.set('stored_account_username', 'ada');
    await storedSystemData.set('stored_system_backend_ip', 'https://backend.example');

    await writeFirstStartDefaults(env);

    expect(await storedSettings.get('stored_settings_theme')).toBe('dark');
    expect(await storedSettings.get('stored_settings_enableDebugMode')).toBe(true);
    expect(await storedSettings.get('stored_settings_collectStatistics')).toBe(false);
    expect(await storedAccount.get('stored_account_first_name')).toBe('Ada');
    expect(await storedAccount.get('stored_account_username')).toBe('ada');
    expect(await storedSystemData.get('stored_system_backend_ip')).toBe('https://backend.example');
    // and the absent ones got their defaults
    expect(await storedSettings.get('stored_settings_pushNotifications')).toBe(true);
    expect(await storedAccount.get('stored_account_last_name')).toBe('');
    expect(await storedAccount.get('stored_account_is_premium')).toBe(false);
  });

  it('runs once: marker set and one reload, and nothing the second time', async () => {
    const reload = vi.fn();
    expect(await applyFirstStartDefaults(env, reload)).toBe(true);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(await storedSystemData.get('stored_system_are_default_settings_applied')).toBe(true);
    expect(await storedSettings.get('stored_settings_language')).toBe('de');

    await storedSettings.set('stored_settings_language', 'fr');
    expect(await applyFirstStartDefaults(env, reload)).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(await storedSettings.get('stored_settings_language')).toBe('fr');
  });

  it('still marks and reloads when writing the defaults fails', async () => {
    const reload = vi.fn();
    const failing = vi.spyOn(storedAccount, 'set').mockRejectedValueOnce(new Error('disk full'));
    expect(await applyFirstStartDefaults(env, reload)).toBe(true);
    failing.mockRestore();
    expect(reload).toHaveBeenCalledTimes(1);
    expect(await storedSystemData.get('stored_system_are_default_settings_applied')).toBe(true);
  });
});
