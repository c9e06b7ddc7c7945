/**
 * Another user's profile and public digital ID: their cache keys in the account group and how
 * each is fetched.
 */
import { api_getUserDigitalId, api_getUserProfile, type PublicDigitalId, type UserProfile } from './users.api';

export const userProfileKey = (username: string) => `stored_account_user_${username}`;
export const userDigitalIdKey = (username: string) => `stored_account_user_${username}_digital_id`;

export async function fetchUserProfile(username: string, signal: AbortSignal): Promise<UserProfile | undefined> {
  return (await api_getUserProfile(username, signal))?.data;
}

/** The first element of the service's list; null when the list is empty. */
export async function fetchUserDigitalId(username: string, signal: AbortSignal): Promise<PublicDigitalId | null | undefined> {
  const answer = await api_getUserDigitalId(username, signal);
  if (!answer) return undefined;
  return Array.isArray(answer.data) ? (answer.data[0] ?? null) : null;
}
