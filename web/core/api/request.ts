import type { ApiAnswer, ApiClient, HttpMethod, RequestOptions } from './clients';

/**
 * Sends one request through a client built for it. Yields nothing when no client could be built
 * (no token) or the request was cancelled; otherwise the answer, or the request's error.
 */
export async function request<T = unknown>(
  client: ApiClient | undefined | Promise<ApiClient | undefined>,
  method: HttpMethod,
  path: string,
  options: RequestOptions = {},
): Promise<ApiAnswer<T> | undefined> {
  const built = await client;
  if (!built) return undefined;
  return built.request<T>(method, path, options);
}

export type { ApiAnswer, ApiClient, HttpMethod, RequestOptions } from './clients';
