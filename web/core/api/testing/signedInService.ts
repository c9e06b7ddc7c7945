// The fixture of suites whose operations run signed in against one fake service.
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { storedAccount, storedApiServer, storedSystemData } from '@/core/storage';
import { memoryLocalStorage, startFakeServer, type FakeServer } from './fakeServer';

/**
 * Registers the suite's hooks: local storage in memory and one fake service for the whole suite;
 * before every test its request log is emptied and the store points at it with the access token
 * `token`. Returns the service (usable from the first hook on).
 */
export function useSignedInFakeService(token = 'access-1'): FakeServer {
  let current: FakeServer | undefined;
  const server = (): FakeServer => {
    if (!current) throw new Error('The fake service has not started yet');
    return current;
  };

  beforeAll(async () => {
    vi.stubGlobal('localStorage', memoryLocalStorage());
    current = await startFakeServer('127.0.0.1');
  });

  afterAll(async () => {
    await current?.close();
    vi.unstubAllGlobals();
  });

  beforeEach(async () => {
    server().requests.length = 0;
    await storedApiServer.set('stored_api_server', server().url);
    await storedSystemData.set('stored_system_backend_ip', '');
    await storedAccount.set('stored_account_access_token', token);
  });

  return {
    get url() {
      return server().url;
    },
    get requests() {
      return server().requests;
    },
    hits: (path) => server().hits(path),
    on: (path, answers) => server().on(path, answers),
    close: () => server().close(),
  };
}
