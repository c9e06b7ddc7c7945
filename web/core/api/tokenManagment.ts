/**
 * Validating and refreshing the tokens. One refresh runs at a time: callers that find a refresh
 * in progress wait for it and then refresh with the newly stored refresh token.
 */
import { log } from '@/core/log';
import { replaceRouteWithOut, storedAccount } from '@/core/storage';
import { ApiError, setTokenRefresher, sleep } from './clients';
import { api_refreshTokens, api_validateToken, type TokenPair } from './operations/auth';

export const REFRESH_POLL_MS = 500;
export const REVALIDATE_DELAY_MS = 500;
/** Refresh rounds one validation may run before giving up on a service that keeps refusing. */
export const MAX_VALIDATION_REFRESHES = 3;

let refreshing = false;

export function isRefreshInProgress(): boolean {
  return refreshing;
}

async function storedRefreshToken(): Promise<string> {
  const token = await storedAccount.get<unknown>('stored_account_refresh_token');
  return typeof token === 'string' ? token : '';
}

async function storeTokens(answer: { data: unknown }): Promise<void> {
  const data = answer.data as Partial<TokenPair> | null;
  if (typeof data?.access !== 'string' || typeof data.refresh !== 'string' || !data.access || !data.refresh) {
    throw new Error('The refresh answer has no access and refresh tokens');
  }
  await storedAccount.set('stored_account_access_token', data.access);
  await storedAccount.set('stored_account_refresh_token', data.refresh);
}

async function signOutAfterFailedRefresh(): Promise<void> {
  await storedAccount.remove('stored_account_access_token');
  await storedAccount.remove('stored_account_refresh_token');
  await replaceRouteWithOut();
}

export async function refreshAllTokens(): Promise<void> {
  for (;;) {
    log('tokenManagment - refreshAllTokens() started');
    if (!refreshing) break;
    log('tokenManagment - refreshAllTokens() Token already refreshing. Waiting for 500ms and trying again');
    await sleep(REFRESH_POLL_MS);
  }
  refreshing = true;
  try {
    const answer = await api_refreshTokens(await storedRefreshToken());
    if (!answer) return;
    await storeTokens(answer);
    log(answer, 'tokenManagment - refreshAllTokens() api_refreshTokens() response: ');
  } catch (error) {
    log(error, 'tokenManagment - refreshAllTokens() error: Impossible to refresh token. Redirecting to out page:');
    await signOutAfterFailedRefresh();
  } finally {
    refreshing = false;
  }
}

export async function validateAccessToken(signal?: AbortSignal): Promise<void> {
  for (let round = 0; ; round++) {
    log('tokenManagment - validateAccessToken() started');
    try {
      const answer = await api_validateToken(signal);
      if (answer) log('tokenManagment - validateAccessToken() access_token is valid');
      return;
    } catch (error) {
      log('tokenManagment - validateAccessToken() access_token is NOT valid, we\'ve got an error');
      if (!(error instanceof ApiError) || error.status !== 401) {
        log(error, 'tokenManagment - validateAccessToken() Another error:');
        return;
      }
    }
    log('tokenManagment - validateAccessToken() - 401! It seams that token is expired. Trying to refresh it');
    try {
      if (round >= MAX_VALIDATION_REFRESHES) {
        throw new Error('The service refuses every refreshed token');
      }
      const answer = await api_refreshTokens(await storedRefreshToken(), signal);
      if (!answer) return;
      await storeTokens(answer);
    } catch (error) {
      log(error, 'tokenManagment - validateAccessToken() error: Impossible to refresh token. Redirecting to out page:');
      await signOutAfterFailedRefresh();
      return;
    }
    await sleep(REVALIDATE_DELAY_MS, signal).catch(() => undefined);
    if (signal?.aborted) return;
  }
}

/** Lets the API clients renew the tokens when the service answers 401. */
export function installTokenRefresh(): void {
  setTokenRefresher(refreshAllTokens);
}
