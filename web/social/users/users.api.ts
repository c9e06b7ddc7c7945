/**
 * Service operations about other users: the public profile, the public view of a digital ID,
 * reporting a user, and the list of users the signed-in user has blocked. Each yields nothing when
 * no token is stored (except the profile, which needs none) or the request was cancelled.
 */
import { generalAPI, publicAPI, quorbitAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';

export type ApiVersion = 'v1';

export interface UserProfile {
  username: string;
  avatar?: string | null;
  first_name?: string | null;
  last_name?: string | null;
  third_name?: string | null;
  main_phone?: string | null;
  main_email?: string | null;
  /** The user has a verified digital ID. */
  is_verified?: boolean;
  is_premium?: boolean;
  /** The user has a specialist card. */
  is_specialist?: boolean;
  /** Unix seconds. */
  last_online?: number | string | null;
  [member: string]: unknown;
}

/** What anybody may see of a user's verified digital ID. */
export interface PublicDigitalId {
  real_photo?: string | null;
  first_name?: string | null;
  last_name?: string | null;
  third_name?: string | null;
  [member: string]: unknown;
}

/** One blocked user: the user name and what is shown of the user. */
export interface BlockedUserEntry {
  blocked: string;
  avatar?: string | null;
  first_name?: string | null;
  last_name?: string | null;
  [member: string]: unknown;
}

export interface UserReport {
  /** The reporting user's name. */
  by: string;
  /** The reported user's name. */
  subject: string;
  reason: string;
}

const id = (value: string) => encodeURIComponent(value);

export const api_getUserProfile = (username: string, signal?: AbortSignal) =>
  request<UserProfile>(publicAPI(signal), 'GET', `/user/v1/${id(username)}/profile/`, { signal });

/** A list; its first element is the digital ID. */
export const api_getUserDigitalId = (username: string, signal?: AbortSignal) =>
  request<PublicDigitalId[]>(generalAPI(signal), 'GET', `/user/v1/${id(username)}/digital-id/`, { signal });

export const api_reportUser = (report: UserReport, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', '/utils/v1/report-user/', { body: report, signal });

export const api_getBlockedUsers = (v: ApiVersion, signal?: AbortSignal) =>
  request<BlockedUserEntry[]>(quorbitAPI(signal), 'GET', `/blocked-users/${v}/all/`, { signal });

export const api_blockUser = (username: string, signal?: AbortSignal) =>
  request(quorbitAPI(signal), 'POST', '/blocked-users/v1/add/', { body: { blocked: username }, signal });

export const api_unblockUser = (username: string, signal?: AbortSignal) =>
  request(quorbitAPI(signal), 'DELETE', `/blocked-users/v1/${id(username)}/delete/`, { signal });

export const api_unblockEveryone = (signal?: AbortSignal) =>
  request(quorbitAPI(signal), 'DELETE', '/blocked-users/v1/delete-all/', { signal });

export const api_searchBlockedUsers = (v: ApiVersion, searchTerm: string, signal?: AbortSignal) =>
  request<{ data?: BlockedUserEntry[] | null }>(quorbitAPI(signal), 'GET', `/blocked-users/${v}/search/`, {
    query: { search_term: searchTerm },
    signal,
  });

export const api_isUserBlocked = (username: string, signal?: AbortSignal) =>
  request<{ is_blocked?: boolean }>(quorbitAPI(signal), 'GET', `/blocked-users/v1/is-blocked/${id(username)}/`, { signal });
