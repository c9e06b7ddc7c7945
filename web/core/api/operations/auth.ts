import { quorbitAPI } from '../clients';
import { request } from '../request';

export interface TokenPair {
  access: string;
  refresh: string;
}

export async function api_validateToken(signal?: AbortSignal) {
  return request<unknown>(quorbitAPI(signal), 'GET', '/auth/v1/token/validate/', { signal });
}

/** The refresh request is never retried after a 401: a refresh cannot wait for itself. */
export async function api_refreshTokens(refresh: string, signal?: AbortSignal) {
  return request<TokenPair>(quorbitAPI(signal), 'POST', '/auth/v1/token/refresh/', {
    body: { refresh },
    signal,
    noAuthRetry: true,
  });
}
