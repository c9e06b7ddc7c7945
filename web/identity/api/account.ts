/**
 * Account operations used when the account is loaded after signing in and when onboarding ends:
 * the account-info record and its edit, extra contacts, digital-ID state, and the premium
 * account's enterprise list and specialist card.
 */
import { generalAPI, quorbitAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';

/** The account-info record; only the members read by the client are named. */
export interface AccountInfo {
  date_joined: string;
  username: string;
  timezone: string;
  week_start: 1 | 7;
  is_premium: boolean;
  is_specialist: boolean;
  showed_onboarding: boolean;
  type: string | null;
  avatar: string | null;
  custom_status: string | null;
  first_name: string | null;
  last_name: string | null;
  third_name: string | null;
  main_email: string | null;
  main_phone: string | null;
  [member: string]: unknown;
}

export interface ExtraEmail {
  email: string;
  id: number | string;
  is_verified: boolean;
  [member: string]: unknown;
}

export interface DigitalIdRecord {
  status: number;
  real_photo?: string | null;
  first_name?: string | null;
  last_name?: string | null;
  third_name?: string | null;
  [member: string]: unknown;
}

export type AccountEdit = { week_start: 1 | 7 } | { showed_onboarding: boolean };

export async function api_getAccountInfo(signal?: AbortSignal) {
  return request<AccountInfo>(quorbitAPI(signal), 'GET', '/account/v1/info/');
}

export async function api_editAccountInfo(body: AccountEdit, signal?: AbortSignal) {
  return request<{ showed_onboarding?: boolean; [member: string]: unknown }>(
    quorbitAPI(signal),
    'PATCH',
    '/account/v1/info/edit/',
    { body },
  );
}

export async function api_getExtraEmails(signal?: AbortSignal) {
  return request<ExtraEmail[]>(quorbitAPI(signal), 'GET', '/account/v1/extra-emails/');
}

export async function api_getExtraPhones(signal?: AbortSignal) {
  return request<unknown[]>(quorbitAPI(signal), 'GET', '/account/v1/extra-phones/');
}

export async function api_getDigitalId(signal?: AbortSignal) {
  return request<DigitalIdRecord[]>(quorbitAPI(signal), 'GET', '/account/v1/did/');
}

export async function api_getEnterpriseList(signal?: AbortSignal) {
  return request<unknown[]>(generalAPI(signal), 'GET', '/enterprise/v1/list/');
}

export async function api_getSpecialist(username: string, signal?: AbortSignal) {
  return request<{ specialist_status?: number; [member: string]: unknown }>(
    quorbitAPI(signal),
    'GET',
    `/specialists/v1/specialist/${encodeURIComponent(username)}/`,
  );
}
