// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { useSignedInFakeService } from '@/core/api/testing/signedInService';
import { storedAccount } from '@/core/storage';
import { api_getAllCounters, api_syncCounters } from '@/core/realtime/api';
import {
  api_deletePrivateKey,
  api_getChatInfo,
  api_getKeys,
  api_getPublicKeysOfUsers,
  api_getSymmetricKeys,
  api_saveKeys,
  api_updateSymmetricKeys,
} from './keys';

const server = useSignedInFakeService();

describe('key and counters operations', () => {
  const cases: Array<{ name: string; call: () => Promise<unknown>; method: string; path: string; body?: unknown }> = [
    {
      name: 'save keys',
      call: () => api_saveKeys({ public_key: 'PUB', private_key: 'PRIV' }),
      method: 'POST',
      path: '/api-general/key/v1/save/',
      body: { data: { public_key: 'PUB', private_key: 'PRIV' } },
    },
    { name: 'own key records', call: () => api_getKeys(), method: 'GET', path: '/api-general/key/v1/get/' },
    {
      name: 'delete the private copy',
      call: () => api_deletePrivateKey(12),
      method: 'GET',
      path: '/api-general/key/v1/delete-private-key/12/',
    },
    {
      name: 'wrapped content keys',
      call: () => api_getSymmetricKeys(12),
      method: 'GET',
      path: '/api-general/key/v1/get-symmetric-keys/12/',
    },
    {
      name: 'rotation',
      call: () => api_updateSymmetricKeys(12, { keys: [], new_public_key: 'PUB2' }),
      method: 'PATCH',
      path: '/api-general/key/v1/update-symmetric-keys/12/',
      body: { keys: [], new_public_key: 'PUB2' },
    },
    {
      name: 'public keys of users',
      call: () => api_getPublicKeysOfUsers(['alice', 'bob']),
      method: 'POST',
      path: '/api-general/key/v1/public/list/users/',
      body: { users_list: ['alice', 'bob'] },
    },
    { name: 'chat info', call: () => api_getChatInfo(5), method: 'GET', path: '/api-general/chats/v1/chat/5/' },
    { name: 'all counters', call: () => api_getAllCounters(), method: 'GET', path: '/api-general/counters/v1/get/all/' },
    { name: 'recount', call: () => api_syncCounters(), method: 'GET', path: '/api-general/counters/v1/sync/' },
  ];

  it.each(cases)('$name: $method $path', async ({ call, method, path, body }) => {
    server.on(path, [{ status: 200, body: { ok: true } }]);
    const answer = await call();
    expect(answer).toEqual({ status: 200, data: { ok: true } });
    expect(server.requests).toHaveLength(1);
    const [sent] = server.requests;
    expect(sent!.method).toBe(method);
    expect(sent!.path).toBe(path);
    expect(sent!.authorization).toBe('Bearer access-1');
    expect(sent!.body).toEqual(body);
  });

  it('sends nothing and yields nothing without a token', async () => {
    await storedAccount.remove('stored_account_access_token');
    expect(await api_getKeys()).toBeUndefined();
    expect(server.requests).toHaveLength(0);
  });
});
