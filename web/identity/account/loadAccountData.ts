/**
 * Refreshes the signed-in account's stored profile from the service: the account record, extra
 * e-mails and phones, and for premium accounts the digital-ID state, enterprise membership and
 * specialist state. Each request has its own cancellation signal; a request that yields nothing
 * (no token, cancelled) ends its step quietly; a failed request propagates to the caller.
 */
import { storedAccount, isDesignatedTestUser, TEST_LOGIN_ITEM } from '@/core/storage';
import { log } from '@/core/log';
import {
  api_getAccountInfo,
  api_getDigitalId,
  api_getEnterpriseList,
  api_getExtraEmails,
  api_getExtraPhones,
  api_getSpecialist,
  type AccountInfo,
} from '@/identity/api/account';

/** Account-record members that are always stored, in this order. */
const ALWAYS_STORED = [
  'date_joined',
  'username',
  'timezone',
  'week_start',
  'is_premium',
  'is_specialist',
  'showed_onboarding',
] as const;

/** Members stored only when the service gives them a value (not null). */
const STORED_WHEN_SET = [
  'type',
  'avatar',
  'custom_status',
  'first_name',
  'last_name',
  'third_name',
  'main_email',
  'main_phone',
] as const;

const REAL_NAME_KEYS = [
  ['stored_account_real_photo', 'real_photo'],
  ['stored_account_real_first_name', 'first_name'],
  ['stored_account_real_last_name', 'last_name'],
  ['stored_account_real_third_name', 'third_name'],
] as const;

const fresh = () => new AbortController().signal;

async function loadInfo(): Promise<void> {
  const answer = await api_getAccountInfo(fresh());
  if (!answer) return;
  const info = answer.data as AccountInfo;
  await storedAccount.set('stored_account_profile', info);
  for (const name of ALWAYS_STORED) await storedAccount.set(`stored_account_${name}`, info[name]);
  if (isDesignatedTestUser(info.username)) localStorage.setItem(TEST_LOGIN_ITEM, info.username);
  else localStorage.removeItem(TEST_LOGIN_ITEM);
  for (const name of STORED_WHEN_SET) {
    const value = info[name];
    if (value !== null && value !== undefined) await storedAccount.set(`stored_account_${name}`, value);
  }
}

async function loadExtraContacts(): Promise<void> {
  const emails = await api_getExtraEmails(fresh());
  if (emails) {
    const list = Array.isArray(emails.data) ? emails.data : [];
    await storedAccount.set(
      'stored_account_extra_emails',
      list.map(({ email, id, is_verified }) => ({ email, id, is_verified })),
    );
  }
  const phones = await api_getExtraPhones(fresh());
  if (phones && Array.isArray(phones.data) && phones.data.length > 0) {
    await storedAccount.set('stored_account_extra_phones', phones.data);
  }
}

async function loadDigitalId(): Promise<void> {
  const answer = await api_getDigitalId(fresh());
  if (!answer) return;
  const record = Array.isArray(answer.data) ? answer.data[0] : undefined;
  if (record && record.status === 1) {
    await storedAccount.set('stored_account_has_digital_id', true);
    for (const [key, member] of REAL_NAME_KEYS) await storedAccount.set(key, record[member]);
  } else {
    await storedAccount.set('stored_account_has_digital_id', false);
    for (const [key] of REAL_NAME_KEYS) await storedAccount.remove(key);
  }
}

async function loadEnterprises(): Promise<void> {
  const answer = await api_getEnterpriseList(fresh());
  if (!answer) return;
  await storedAccount.set('stored_account_is_enterprise', Array.isArray(answer.data) && answer.data.length > 0);
}

async function loadSpecialist(): Promise<void> {
  const username = await storedAccount.get<string>('stored_account_username');
  if (!username) return;
  const answer = await api_getSpecialist(username, fresh());
  if (!answer) return;
  const status = answer.data?.specialist_status;
  await storedAccount.set('stored_account_is_specialist', status === 0 || status === 1);
  await storedAccount.set('stored_account_is_specialist_approved', status === 1);
}

export async function loadAccountData(): Promise<void> {
  await loadInfo();
  await loadExtraContacts();
  if ((await storedAccount.get<boolean>('stored_account_is_premium')) === true) {
    await loadDigitalId();
    await loadEnterprises();
    await loadSpecialist();
  }
  log('account data loaded', 'loadAccountData()');
}
