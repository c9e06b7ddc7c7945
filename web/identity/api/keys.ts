/**
 * Key service operations (enterprise-aware client): the user's key record and its backup copy,
 * the user's wrapped content keys and their rotation, other users' public keys.
 */
import { generalAPI } from '@/core/api/clients';
import { request, type ApiAnswer } from '@/core/api/request';

/** One key record of the user; the client only reads the first. */
export interface KeyRecord {
  key_id: number | string;
  /** Unix seconds. */
  last_updated: number;
  data?: { public_key?: string | null; private_key?: string | null } | null;
}

export interface SymmetricKeysAnswer {
  keys: Array<{ symmetric_key: string; [member: string]: unknown }>;
  [member: string]: unknown;
}

/** User name -> that user's public JWK texts. */
export type PublicKeysOfUsers = Record<string, string[]>;

export async function api_saveKeys(
  data: { public_key: string; private_key: string },
  signal?: AbortSignal,
): Promise<ApiAnswer<unknown> | undefined> {
  return request(generalAPI(signal), 'POST', '/key/v1/save/', { body: { data } });
}

export async function api_getKeys(signal?: AbortSignal): Promise<ApiAnswer<KeyRecord[]> | undefined> {
  return request<KeyRecord[]>(generalAPI(signal), 'GET', '/key/v1/get/');
}

export async function api_deletePrivateKey(
  keyId: number | string,
  signal?: AbortSignal,
): Promise<ApiAnswer<unknown> | undefined> {
  return request(generalAPI(signal), 'GET', `/key/v1/delete-private-key/${encodeURIComponent(keyId)}/`);
}

export async function api_getSymmetricKeys(
  keyId: number | string,
  signal?: AbortSignal,
): Promise<ApiAnswer<SymmetricKeysAnswer> | undefined> {
  return request<SymmetricKeysAnswer>(
    generalAPI(signal),
    'GET',
    `/key/v1/get-symmetric-keys/${encodeURIComponent(keyId)}/`,
  );
}

export async function api_updateSymmetricKeys(
  keyId: number | string,
  body: { keys: unknown[]; new_public_key: string; new_private_key?: string },
  signal?: AbortSignal,
): Promise<ApiAnswer<unknown> | undefined> {
  return request(generalAPI(signal), 'PATCH', `key/v1/update-symmetric-keys/${encodeURIComponent(keyId)}/`, {
    body,
  });
}

export async function api_getPublicKeysOfUsers(
  usersList: string[],
  signal?: AbortSignal,
): Promise<ApiAnswer<PublicKeysOfUsers> | undefined> {
  return request<PublicKeysOfUsers>(generalAPI(signal), 'POST', 'key/v1/public/list/users/', {
    body: { users_list: usersList },
  });
}

/** The chat record with its `specific_key`; used to encrypt for a chat. */
export async function api_getChatInfo(
  chatId: number | string,
  signal?: AbortSignal,
): Promise<ApiAnswer<Record<string, unknown>> | undefined> {
  return request<Record<string, unknown>>(
    generalAPI(signal),
    'GET',
    `/chats/v1/chat/${encodeURIComponent(chatId)}/`,
  );
}
