/**
 * First-start defaults: written once, each only where the key is absent, then the document
 * reloads so that every screen starts from them.
 */
import { log } from '@/core/log';
import { storedAccount, storedSettings, storedSystemData, type StorageGroup } from '@/core/storage';
import { deployment } from '@/core/config/deployment';
import { weekStartFor } from './accountHooks';

/** Interface languages in order of preference when matching the web view's language list. */
const LANGUAGES = ['en', 'ru', 'es', 'fr', 'de', 'pt'];

/** The first supported language that is an exact entry of the preferred list, else "auto". */
export function chooseLanguage(preferred: readonly string[]): string {
  return LANGUAGES.find((code) => preferred.includes(code)) ?? 'auto';
}

const FALSE_SETTINGS = [
  'fingerprintFaceIdProtection', 'preventScreenshots', 'createP2PChats', 'useCustomTimezone',
  'replaceFavoriteWithChats', 'replaceMomentsWithBlogs', 'showSearchBar', 'replaceCallsWithContacts',
  'showRealPhoto', 'subscribedBlogsMoments', 'enableDebugMode',
];
const TRUE_SETTINGS = [
  'pushNotifications', 'chatInvitationNotifications', 'blogInvitationNotifications',
  'eventInvitationNotifications', 'notificationsWhenReply', 'notificationsWhenQuoted',
  'notificationsWhenMentioned', 'notificationsOfNewMessages', 'notificationsOnEventStart',
  'missedCallNotifications', 'enable_preview', 'restoreApplicationState',
  'useFirstDayOfTheWeekBasedOnCurrentLocation', 'collectStatistics', 'collectReports',
];
const EMPTY_ACCOUNT_TEXTS = [
  'first_name', 'last_name', 'third_name', 'main_email', 'main_phone', 'background', 'type',
  'custom_status', 'date_joined',
];
const FALSE_ACCOUNT_FLAGS = [
  'is_premium', 'is_enterprise', 'has_digital_id', 'is_specialist', 'is_specialist_approved',
  'finished_onboarding', 'do_not_show_autosubscribe_modal', 'beta_is_ok', 'is_public_account',
  'is_allowed_direct_chats',
];
const TRUE_ACCOUNT_FLAGS = ['showed_onboarding', 'store_key_backup_on_server'];

export interface DefaultEntry {
  group: StorageGroup;
  key: string;
  value: unknown;
}

export interface Environment {
  /** The web view's preferred-language list. */
  languages: readonly string[];
  /** The web view's language tag. */
  languageTag: string;
}

export function browserEnvironment(): Environment {
  return {
    languages: navigator.languages ?? [navigator.language],
    languageTag: navigator.language,
  };
}

/** Every first-start default with its group, in the order they are written. */
export function firstStartDefaults(env: Environment): DefaultEntry[] {
  const settings = (key: string, value: unknown) => ({ group: storedSettings, key: 'stored_settings_' + key, value });
  const account = (key: string, value: unknown) => ({ group: storedAccount, key: 'stored_account_' + key, value });
  return [
    settings('theme', 'auto'),
    settings('language', chooseLanguage(env.languages)),
    ...FALSE_SETTINGS.map((key) => settings(key, false)),
    ...TRUE_SETTINGS.map((key) => settings(key, true)),
    ...EMPTY_ACCOUNT_TEXTS.map((key) => account(key, '')),
    account('extra_emails', []),
    account('extra_phones', []),
    account('timezone', 'UTC +00:00'),
    account('week_start', weekStartFor(env.languageTag)),
    account('avatar', `${deployment.resourcesHost}/avatars/default-avatar-150.webp`),
    ...FALSE_ACCOUNT_FLAGS.map((key) => account(key, false)),
    ...TRUE_ACCOUNT_FLAGS.map((key) => account(key, true)),
    { group: storedSystemData, key: 'stored_system_backend_ip', value: '' },
  ];
}

function isAbsent(value: unknown): boolean {
  return value === undefined || value === null;
}

/** Writes each default whose key is absent; values already stored stay as they are. */
export async function writeFirstStartDefaults(env: Environment): Promise<void> {
  for (const { group, key, value } of firstStartDefaults(env)) {
    if (isAbsent(await group.get(key))) await group.set(key, value);
  }
}

export const DEFAULTS_MARKER = 'stored_system_are_default_settings_applied';

/**
 * On the first start writes the defaults, sets the marker and reloads the document (also when
 * writing failed, so a broken store cannot keep the application from starting). Returns true
 * when a reload was requested.
 */
export async function applyFirstStartDefaults(
  env: Environment = browserEnvironment(),
  reload: () => void = () => window.location.reload(),
): Promise<boolean> {
  if (!isAbsent(await storedSystemData.get(DEFAULTS_MARKER))) return false;
  try {
    await writeFirstStartDefaults(env);
  } catch (error) {
    log(error, 'App - writing the first-start defaults failed:');
  }
  try {
    await storedSystemData.set(DEFAULTS_MARKER, true);
  } catch (error) {
    log(error, 'App - storing the first-start marker failed:');
  }
  reload();
  return true;
}
