/**
 * The three API client flavours:
 * - `generalAPI`: enterprise backend when set (else the public server), enterprise-aware token;
 * - `quorbitAPI`: always the public server, the access token;
 * - `publicAPI`: server as `generalAPI`, no token;
 * - `storageAPI` and `ipfsAPI`: the storage and distributed file services (multipart bodies), the
 *   enterprise-aware token, one host each (no failover), a 401 repeated at once after a refresh.
 * A client is built for one operation; it reads its token and resolves its server when built.
 * Failed requests are retried by status: 500 never, above 500 once on a freshly selected server,
 * 401 once after a token refresh (authenticated flavours).
 */
import { log } from '@/core/log';
import { deployment } from '@/core/config/deployment';
import { storedAccount, storedApiServer } from '@/core/storage';
import { API_BASE_PATH, enterpriseBackend, selectPublicServer, selectServer } from './servers';

export type ClientName = 'generalAPI' | 'quorbitAPI' | 'publicAPI' | 'storageAPI' | 'ipfsAPI';
export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';
export type QueryValue = string | number | boolean | null | undefined | readonly (string | number | boolean)[];

export interface ApiAnswer<T = unknown> {
  status: number;
  data: T;
}

export interface RequestOptions {
  /** JSON body (FormData and Blob bodies are sent as they are). */
  body?: unknown;
  /** Query parameters; undefined and null members are left out. */
  query?: Record<string, QueryValue>;
  /** Cancels the request; defaults to the client's signal. */
  signal?: AbortSignal;
  /** Exempts the request from the 401 rule (the token refresh itself). */
  noAuthRetry?: boolean;
}

/** A request that got an answer outside 2xx, or none at all (`status` undefined). */
export class ApiError extends Error {
  readonly status?: number;
  readonly data?: unknown;
  constructor(message: string, status?: number, data?: unknown, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'ApiError';
    this.status = status;
    this.data = data;
  }
}

export interface ApiClient {
  readonly name: ClientName;
  /** Server address + `/api-general` at construction time. */
  readonly baseUrl: string;
  readonly signal?: AbortSignal;
  request<T = unknown>(method: HttpMethod, path: string, options?: RequestOptions): Promise<ApiAnswer<T> | undefined>;
}

export const AUTH_RETRY_DELAY_MS = 2000;

/** Waits; a cancelled signal ends the wait with an AbortError. */
/**
 * Renews the tokens after a 401. Token management registers it at start-up; the clients cannot
 * import it, since its own requests go through these clients.
 */
let tokenRefresher: () => Promise<void> = async () => {
  throw new Error('No token refresher is registered');
};

export function setTokenRefresher(refresher: () => Promise<void>): void {
  tokenRefresher = refresher;
}

export function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(abortError(signal));
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError(signal!));
    };
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

function isCancellation(error: unknown, signal?: AbortSignal): boolean {
  if (signal?.aborted) return true;
  return error instanceof Error && error.name === 'AbortError';
}

/** Joins base and path with exactly one "/". */
export function joinUrl(base: string, path: string): string {
  return `${base.replace(/\/+$/, '')}/${path.replace(/^\/+/, '')}`;
}

function withQuery(url: string, query?: Record<string, QueryValue>): string {
  if (!query) return url;
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(query)) {
    if (value === undefined || value === null) continue;
    if (Array.isArray(value)) for (const item of value) params.append(name, String(item));
    else params.append(name, String(value));
  }
  const text = params.toString();
  return text ? `${url}${url.includes('?') ? '&' : '?'}${text}` : url;
}

function isRawBody(body: unknown): boolean {
  return (
    (typeof FormData !== 'undefined' && body instanceof FormData) ||
    (typeof Blob !== 'undefined' && body instanceof Blob) ||
    body instanceof ArrayBuffer ||
    body instanceof URLSearchParams
  );
}

async function readBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

async function send(
  url: string,
  method: HttpMethod,
  token: string | undefined,
  options: RequestOptions,
  signal: AbortSignal | undefined,
): Promise<ApiAnswer> {
  const headers: Record<string, string> = {};
  let body: BodyInit | undefined;
  if (options.body !== undefined && isRawBody(options.body)) {
    body = options.body as BodyInit;
  } else {
    headers['Content-type'] = 'application/json';
    if (options.body !== undefined) body = JSON.stringify(options.body);
  }
  if (token !== undefined) headers.Authorization = `Bearer ${token}`;
  let response: Response;
  try {
    response = await fetch(withQuery(url, options.query), { method, headers, body, signal });
  } catch (error) {
    if (isCancellation(error, signal)) throw error;
    throw new ApiError(`Request ${method} ${url} failed: ${String(error)}`, undefined, undefined, { cause: error });
  }
  const data = await readBody(response);
  if (response.status >= 200 && response.status < 300) return { status: response.status, data };
  throw new ApiError(`Request ${method} ${url} failed with status ${response.status}`, response.status, data);
}

interface Flavour {
  name: ClientName;
  readToken?: () => Promise<string | undefined>;
  selectServer: () => Promise<string>;
  /** Appended to the server address; the main API's path by default. */
  basePath?: string;
  /** A file service has one host: a server error is retried there, without selecting again. */
  singleHost?: boolean;
  /** How the 401 retry's log lines name the client. */
  logName?: string;
}

async function readText(key: string): Promise<string | undefined> {
  const value = await storedAccount.get<unknown>(key);
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** The access token on the public service, the enterprise token while a backend is set. */
export async function enterpriseAwareToken(): Promise<string | undefined> {
  return (await enterpriseBackend())
    ? readText('stored_account_enterprise_token')
    : readText('stored_account_access_token');
}

const GENERAL: Flavour = { name: 'generalAPI', readToken: enterpriseAwareToken, selectServer };
const QUORBIT: Flavour = {
  name: 'quorbitAPI',
  readToken: () => readText('stored_account_access_token'),
  selectServer: selectPublicServer,
};
const PUBLIC: Flavour = { name: 'publicAPI', selectServer };
const STORAGE: Flavour = {
  name: 'storageAPI',
  readToken: enterpriseAwareToken,
  selectServer: async () => deployment.storageServer,
  basePath: '/api-sfs',
  singleHost: true,
  logName: 'storageAPI()',
};
const IPFS: Flavour = {
  name: 'ipfsAPI',
  readToken: enterpriseAwareToken,
  selectServer: async () => deployment.distributedFileServer,
  basePath: '/api-dfs',
  singleHost: true,
  logName: 'ipfsAPI()',
};

async function buildClient(flavour: Flavour, clientSignal?: AbortSignal): Promise<ApiClient | undefined> {
  let token: string | undefined;
  if (flavour.readToken) {
    token = await flavour.readToken();
    if (token === undefined) {
      log(`Access token is not available for ${flavour.name}()`);
      return undefined;
    }
  }
  const basePath = flavour.basePath ?? API_BASE_PATH;
  const baseUrl = (await flavour.selectServer()) + basePath;
  const logName = flavour.logName ?? 'api - generalAPI()';

  const request = async <T>(method: HttpMethod, path: string, options: RequestOptions = {}) => {
    const signal = options.signal ?? clientSignal;
    let base = baseUrl;
    let bearer = token;
    let serverRetried = false;
    let authRetried = false;
    for (;;) {
      try {
        return (await send(joinUrl(base, path), method, bearer, options, signal)) as ApiAnswer<T>;
      } catch (error) {
        if (isCancellation(error, signal)) {
          log("🧼 Request was cancelled, it's OK");
          return undefined;
        }
        const status = error instanceof ApiError ? error.status : undefined;
        if (error instanceof ApiError && status !== undefined) {
          log(error.data, `api - ${flavour.name}() answer ${status}:`);
        }
        try {
          if (status === 500) {
            if (!flavour.singleHost) await storedApiServer.clear();
            log('💥 Received 500 Internal Server Error. Not retrying.');
            throw error;
          }
          if (status !== undefined && status > 500 && !serverRetried) {
            serverRetried = true;
            if (!flavour.singleHost) {
              await storedApiServer.clear();
              base = (await flavour.selectServer()) + basePath;
            }
            log(
              flavour.name === 'publicAPI'
                ? `🔁 Retrying publicAPI request after server error ${status}`
                : `🔁 Retrying request after server error ${status}`,
            );
            continue;
          }
          if (status === 401 && flavour.readToken && !authRetried && !options.noAuthRetry && !(flavour.singleHost && path.includes('login/'))) {
            authRetried = true;
            try {
              await tokenRefresher();
            } catch (refreshError) {
              log(refreshError, `${logName} refreshAllTokens() error:`);
            }
            log(`${logName} originalRequest is going to be repeated`);
            if (!flavour.singleHost) await sleep(AUTH_RETRY_DELAY_MS, signal);
            const fresh = await flavour.readToken();
            // Without a token (a failed refresh removed it) the original failure stands.
            if (fresh === undefined) throw error;
            bearer = fresh;
            continue;
          }
        } catch (retryError) {
          if (isCancellation(retryError, signal)) {
            log("🧼 Request was cancelled, it's OK");
            return undefined;
          }
          throw retryError;
        }
        log(error, `❌ Non-handled error in ${flavour.name} interceptor:`);
        throw error;
      }
    }
  };

  return { name: flavour.name, baseUrl, signal: clientSignal, request };
}

export function generalAPI(signal?: AbortSignal): Promise<ApiClient | undefined> {
  return buildClient(GENERAL, signal);
}

export function quorbitAPI(signal?: AbortSignal): Promise<ApiClient | undefined> {
  return buildClient(QUORBIT, signal);
}

export function publicAPI(signal?: AbortSignal): Promise<ApiClient | undefined> {
  return buildClient(PUBLIC, signal);
}

/** The storage service: media uploads and the simple file store. */
export function storageAPI(signal?: AbortSignal): Promise<ApiClient | undefined> {
  return buildClient(STORAGE, signal);
}

/** The distributed file service. */
export function ipfsAPI(signal?: AbortSignal): Promise<ApiClient | undefined> {
  return buildClient(IPFS, signal);
}
