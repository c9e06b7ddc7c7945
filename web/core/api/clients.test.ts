// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryLocalStorage, startFakeServer, type FakeServer } from './testing/fakeServer';

const config = vi.hoisted(() => ({
  deployment: {
    name: 'local',
    apiServers: [] as string[],
    primaryServerMarker: 'api-lb',
    testServerMarker: '127.0.0.1',
  },
}));
vi.mock('@/core/config/deployment', () => config);

import { onLogEntry, setDebugMode } from '@/core/log';
import { initStorage, secureStorage, setOutRouteHandler, storedAccount, storedApiServer, storedSystemData } from '@/core/storage';
import { ApiError, generalAPI, publicAPI, quorbitAPI } from './clients';
import { request } from './request';
import { installTokenRefresh, isRefreshInProgress, validateAccessToken } from './tokenManagment';
import { api_trackScreen } from './operations/account';

const HEALTH = '/api-general/utils/v1/health-check/';
const REFRESH = '/api-general/auth/v1/token/refresh/';
const VALIDATE = '/api-general/auth/v1/token/validate/';
const ITEMS = '/api-general/items/v1/list/';

let primary: FakeServer;
let fallback: FakeServer;
let enterprise: FakeServer;
let entries: string[] = [];
let stopLog: () => void;
const outRoute = vi.fn();

beforeAll(async () => {
  installTokenRefresh(); // as at start-up
  vi.stubGlobal('localStorage', memoryLocalStorage());
  primary = await startFakeServer('127.0.0.1');
  fallback = await startFakeServer('localhost');
  enterprise = await startFakeServer('127.0.0.1');
  setDebugMode(true);
  stopLog = onLogEntry((e) => entries.push(e.replace(/^\[Log ID: \d+\] - /, '')));
  setOutRouteHandler(outRoute);
  await initStorage();
});

afterAll(async () => {
  stopLog();
  await Promise.all([primary.close(), fallback.close(), enterprise.close()]);
});

/** A test build whose stored server is reused (loopback test marker). */
function testBuild() {
  Object.assign(config.deployment, { primaryServerMarker: 'api-lb', testServerMarker: '127.0.0.1' });
}

/** A production build: the primary carries the primary marker; a stored fallback is never reused. */
function productionBuild() {
  Object.assign(config.deployment, { primaryServerMarker: '127.0.0.1', testServerMarker: 'test-api' });
}

async function signIn(access = 'access-1', refresh = 'refresh-1') {
  await storedAccount.set('stored_account_access_token', access);
  await storedAccount.set('stored_account_refresh_token', refresh);
  await storedAccount.set('stored_account_enterprise_token', 'enterprise-1');
  await storedSystemData.set('stored_system_backend_ip', '');
}

beforeEach(async () => {
  await secureStorage.clear();
  for (const s of [primary, fallback, enterprise]) {
    s.requests.length = 0;
    s.on(HEALTH, [{ status: 200 }]);
    s.on(ITEMS, [{ status: 200, body: { data: [1, 2] } }]);
  }
  config.deployment.apiServers = [primary.url, fallback.url];
  testBuild();
  entries = [];
  outRoute.mockReset();
  await signIn();
});

afterEach(() => {
  vi.useRealTimers();
});

const items = (client = generalAPI(), signal?: AbortSignal) => request<{ data: number[] }>(client, 'GET', 'items/v1/list/', { signal });

describe('server selection', () => {
  it('probes once, stores the server and reuses it in a test build', async () => {
    expect(await items()).toEqual({ status: 200, data: { data: [1, 2] } });
    expect(await items()).toEqual({ status: 200, data: { data: [1, 2] } });
    expect(primary.hits(HEALTH)).toHaveLength(1);
    expect(await storedApiServer.get('stored_api_server')).toBe(primary.url);
    expect(entries).toContain(`Server ${primary.url} is available`);
  });

  it('with the primary down, every request probes the primary first (3000 ms) and then uses the fallback', async () => {
    productionBuild();
    primary.on(HEALTH, [{ status: 0, hang: true }]);
    const started = Date.now();
    expect((await items())?.status).toBe(200);
    const elapsed = Date.now() - started;
    expect(elapsed).toBeGreaterThanOrEqual(2900);
    expect(elapsed).toBeLessThan(5000);
    expect(fallback.hits(ITEMS)).toHaveLength(1);
    // a production build writes no diagnostic log
    expect(entries).toEqual([]);

    primary.on(HEALTH, [{ status: 200 }]);
    expect((await items())?.status).toBe(200);
    expect(primary.hits(HEALTH)).toHaveLength(2);
    expect(primary.hits(ITEMS)).toHaveLength(1);
  }, 10_000);

  it('a stored server carrying both markers is forgotten in a test build', async () => {
    await storedApiServer.set('stored_api_server', 'http://127.0.0.1.api-lb:1');
    expect((await items())?.status).toBe(200);
    expect(await storedApiServer.get('stored_api_server')).toBe(primary.url);
  });

  it('fails with "No available of fast servers found" and caches nothing when no server passes', async () => {
    primary.on(HEALTH, [{ status: 503 }]);
    fallback.on(HEALTH, [{ status: 404 }]);
    await expect(items()).rejects.toThrow('No available of fast servers found');
    expect(await storedApiServer.get('stored_api_server')).toBeUndefined();
  });
});

describe('clients', () => {
  it('send the JSON content type and the flavour\'s bearer token, and join paths with one slash', async () => {
    for (const path of ['items/v1/list/', '/items/v1/list/', '//items/v1/list/']) {
      await request(quorbitAPI(), 'POST', path, { body: { a: 1 }, query: { page: 2, q: undefined } });
    }
    const hits = primary.hits(ITEMS);
    expect(hits).toHaveLength(3);
    for (const hit of hits) {
      expect(hit.path).toBe(`${ITEMS}?page=2`);
      expect(hit.authorization).toBe('Bearer access-1');
      expect(hit.contentType).toBe('application/json');
      expect(hit.body).toEqual({ a: 1 });
    }
  });

  it('split between the enterprise backend and the public server', async () => {
    await storedSystemData.set('stored_system_backend_ip', enterprise.url);
    await items(generalAPI());
    await items(quorbitAPI());
    await items(publicAPI());
    const [general, open] = enterprise.hits(ITEMS);
    expect(general?.authorization).toBe('Bearer enterprise-1');
    expect(open?.authorization).toBeUndefined();
    expect(enterprise.hits(HEALTH)).toHaveLength(0);
    expect(primary.hits(ITEMS).map((r) => r.authorization)).toEqual(['Bearer access-1']);
  });

  it.each([
    ['generalAPI', generalAPI],
    ['quorbitAPI', quorbitAPI],
  ] as const)('%s without a token yields nothing and sends nothing', async (name, build) => {
    await storedAccount.remove('stored_account_access_token');
    expect(await items(build())).toBeUndefined();
    expect(primary.requests).toHaveLength(0);
    expect(entries).toContain(`Access token is not available for ${name}()`);
  });

  it('a cancelled request yields nothing and logs only the cancellation', async () => {
    primary.on(ITEMS, [{ status: 200, delayMs: 2000 }]);
    await storedApiServer.set('stored_api_server', primary.url);
    const controller = new AbortController();
    const pending = items(generalAPI(controller.signal));
    setTimeout(() => controller.abort(), 100);
    entries = [];
    expect(await pending).toBeUndefined();
    expect(entries).toEqual(["🧼 Request was cancelled, it's OK"]);
  });

  it('sends only the screen-tracking members that have a value', async () => {
    primary.on('/api-general/account/v1/track/', [{ status: 200, body: {} }]);
    await api_trackScreen({ type: 'chat', type_id: 7 });
    await api_trackScreen({ type: 'call', call_user: 'bob', type_id: undefined });
    expect(primary.hits('/api-general/account/v1/track/').map((r) => r.body)).toEqual([
      { type: 'chat', type_id: 7 },
      { type: 'call', call_user: 'bob' },
    ]);
  });
});

describe('retry rules', () => {
  it('a 503 followed by a 503 reaches the caller after exactly one retry on a freshly selected server', async () => {
    primary.on(ITEMS, [{ status: 503, body: { detail: 'busy' } }]);
    const error = await items().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).status).toBe(503);
    expect(primary.hits(ITEMS)).toHaveLength(2);
    expect(primary.hits(HEALTH)).toHaveLength(2);
    expect(entries).toContain('🔁 Retrying request after server error 503');
  });

  it('a 502 then a 200 succeeds on the retry; publicAPI logs its own retry line', async () => {
    primary.on(ITEMS, [{ status: 502 }, { status: 200, body: { ok: true } }]);
    expect(await items(publicAPI())).toEqual({ status: 200, data: { ok: true } });
    expect(entries).toContain('🔁 Retrying publicAPI request after server error 502');
  });

  it('a 500 is never retried and forgets the chosen server', async () => {
    primary.on(ITEMS, [{ status: 500 }]);
    await expect(items()).rejects.toMatchObject({ status: 500 });
    expect(primary.hits(ITEMS)).toHaveLength(1);
    expect(await storedApiServer.get('stored_api_server')).toBeUndefined();
    expect(entries).toContain('💥 Received 500 Internal Server Error. Not retrying.');
  });

  it.each([400, 403, 404, 422])('a %i reaches the caller without retry', async (status) => {
    primary.on(ITEMS, [{ status, body: { detail: 'no' } }]);
    await expect(items()).rejects.toMatchObject({ status, data: { detail: 'no' } });
    expect(primary.hits(ITEMS)).toHaveLength(1);
    expect(entries.some((e) => e.startsWith('❌ Non-handled error in generalAPI interceptor:'))).toBe(true);
  });

  it('a 401 is repeated 2000 ms after a successful refresh with the new access token', async () => {
    primary.on(ITEMS, (r) => (r.authorization === 'Bearer access-2' ? { status: 200, body: { ok: 1 } } : { status: 401 }));
    primary.on(REFRESH, [{ status: 200, body: { access: 'access-2', refresh: 'refresh-2' } }]);
    expect(await items(quorbitAPI())).toEqual({ status: 200, data: { ok: 1 } });
    const [refresh] = primary.hits(REFRESH);
    expect(refresh?.body).toEqual({ refresh: 'refresh-1' });
    const [, repeated] = primary.hits(ITEMS);
    expect(repeated!.at - refresh!.answeredAt!).toBeGreaterThanOrEqual(1990);
    expect(await storedAccount.get('stored_account_refresh_token')).toBe('refresh-2');
    expect(entries).toContain('api - generalAPI() originalRequest is going to be repeated');
    expect(isRefreshInProgress()).toBe(false);
  }, 10_000);

  it('a failed refresh removes both tokens, goes to /out and is never itself retried', async () => {
    primary.on(ITEMS, [{ status: 401 }]);
    primary.on(REFRESH, [{ status: 401 }]);
    await expect(items()).rejects.toMatchObject({ status: 401 });
    expect(primary.hits(REFRESH)).toHaveLength(1);
    expect(outRoute).toHaveBeenCalled();
    expect(await storedAccount.get('stored_account_access_token')).toBeUndefined();
    expect(await storedAccount.get('stored_account_refresh_token')).toBeUndefined();
    expect(isRefreshInProgress()).toBe(false);
  }, 10_000);

  it('concurrent 401s meet at the refresh flag: refreshes run one at a time with the newest refresh token', async () => {
    let n = 1;
    primary.on(ITEMS, (r) => (r.authorization === 'Bearer access-1' ? { status: 401 } : { status: 200, body: {} }));
    primary.on(REFRESH, () => {
      n += 1;
      return { status: 200, delayMs: 300, body: { access: `access-${n}`, refresh: `refresh-${n}` } };
    });
    const answers = await Promise.all([items(), items(), items()]);
    expect(answers.map((a) => a?.status)).toEqual([200, 200, 200]);
    const refreshes = primary.hits(REFRESH);
    expect(refreshes.map((r) => r.body)).toEqual([{ refresh: 'refresh-1' }, { refresh: 'refresh-2' }, { refresh: 'refresh-3' }]);
    for (let i = 1; i < refreshes.length; i++) expect(refreshes[i]!.at).toBeGreaterThanOrEqual(refreshes[i - 1]!.answeredAt!);
    expect(entries).toContain('tokenManagment - refreshAllTokens() Token already refreshing. Waiting for 500ms and trying again');
    expect(await storedAccount.get('stored_account_access_token')).toBe('access-4');
  }, 15_000);
});

describe('validateAccessToken', () => {
  it('an expired token with a valid refresh token ends with new tokens stored and no navigation', async () => {
    primary.on(VALIDATE, (r) => (r.authorization === 'Bearer access-2' ? { status: 200, body: {} } : { status: 401 }));
    primary.on(REFRESH, [{ status: 200, body: { access: 'access-2', refresh: 'refresh-2' } }]);
    await validateAccessToken();
    expect(await storedAccount.get('stored_account_access_token')).toBe('access-2');
    expect(outRoute).not.toHaveBeenCalled();
    expect(entries).toContain('tokenManagment - validateAccessToken() access_token is valid');
  }, 10_000);

  it('ignores failures other than 401', async () => {
    primary.on(VALIDATE, [{ status: 403 }]);
    await validateAccessToken();
    expect(entries.some((e) => e.startsWith('tokenManagment - validateAccessToken() Another error:'))).toBe(true);
    expect(await storedAccount.get('stored_account_access_token')).toBe('access-1');
  });

  it('signs out when the refresh is refused', async () => {
    primary.on(VALIDATE, [{ status: 401 }]);
    primary.on(REFRESH, [{ status: 400 }]);
    await validateAccessToken();
    expect(outRoute).toHaveBeenCalled();
    expect(await storedAccount.get('stored_account_access_token')).toBeUndefined();
  }, 10_000);

  it('gives up and signs out when the service refuses every refreshed token', async () => {
    let n = 1;
    primary.on(VALIDATE, [{ status: 401 }]);
    primary.on(REFRESH, () => {
      n += 1;
      return { status: 200, body: { access: `access-${n}`, refresh: `refresh-${n}` } };
    });
    await validateAccessToken();
    expect(outRoute).toHaveBeenCalledTimes(1);
    expect(await storedAccount.get('stored_account_access_token')).toBeUndefined();
    expect(primary.hits(VALIDATE).length).toBeLessThanOrEqual(8);
  }, 20_000);
});
