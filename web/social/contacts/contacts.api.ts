/**
 * Service operations of the contacts: the address books of the user's devices and their merged
 * backup (all encrypted with the user's own "pk" key before they are sent), user detection by
 * phone and e-mail, and the global user search. All go through the token-only client and yield
 * nothing when no token is stored or the request was cancelled.
 */
import { quorbitAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';
import type { UserProfile } from '@/social/users/users.api';
import type { DetectedUsers } from './serviceContacts';

export type ApiVersion = 'v1';

export const api_saveDeviceContacts = (deviceId: string, data: string, signal?: AbortSignal) =>
  request(quorbitAPI(signal), 'POST', '/contacts/v1/device-contacts/save/', { body: { device_id: deviceId, data }, signal });

/** The address books of all the user's devices, each an encrypted text. */
export const api_getDevicesContacts = (v: ApiVersion, signal?: AbortSignal) =>
  request<{ data?: { data?: string | null }[] | null }>(quorbitAPI(signal), 'GET', `/contacts/${v}/devices-contacts/`, { signal });

/** The merged address book backup (encrypted text; empty or absent before the first save). */
export const api_getCombinedContacts = (signal?: AbortSignal) =>
  request<{ data?: string | null }>(quorbitAPI(signal), 'GET', '/contacts/v1/combined-contacts/', { signal });

export const api_saveCombinedContacts = (data: string, signal?: AbortSignal) =>
  request(quorbitAPI(signal), 'POST', '/contacts/v1/combined-contacts/save/', { body: { data }, signal });

export const api_detectUsers = (body: { phones: string[]; emails: string[] }, signal?: AbortSignal) =>
  request<DetectedUsers>(quorbitAPI(signal), 'POST', '/contacts/v1/detect-user/', { body, signal });

export const api_deleteAllContacts = (signal?: AbortSignal) =>
  request(quorbitAPI(signal), 'DELETE', '/contacts/v1/delete-all/', { signal });

export const api_searchUsersGlobally = (searchTerm: string, signal?: AbortSignal) =>
  request<{ data?: UserProfile[] | null }>(quorbitAPI(signal), 'GET', '/user/v1/global-search/', {
    query: { search_term: searchTerm },
    signal,
  });
