// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { useSignedInFakeService } from '@/core/api/testing/signedInService';
import { initStorage, storedAccount, storedSystemData } from '@/core/storage';
import * as contacts from './contacts/contacts.api';
import * as users from './users/users.api';

const server = useSignedInFakeService('access-1');

// With an enterprise backend set (here the same fake service) the three clients tell themselves
// apart by the token they send: the access token, the enterprise token, or none.
const QUORBIT = 'Bearer access-1';
const GENERAL = 'Bearer enterprise-1';
const PUBLIC = undefined;

beforeEach(async () => {
  await initStorage();
  await storedSystemData.set('stored_system_backend_ip', server.url);
  await storedAccount.set('stored_account_enterprise_token', 'enterprise-1');
});

describe('contacts, users and blocked users operations', () => {
  const cases: Array<{ name: string; call: () => Promise<unknown>; method: string; path: string; client: string | undefined; body?: unknown }> = [
    { name: 'save this device\'s book', call: () => contacts.api_saveDeviceContacts('ann-web-14', 'ENC'), method: 'POST', path: '/contacts/v1/device-contacts/save/', client: QUORBIT, body: { device_id: 'ann-web-14', data: 'ENC' } },
    { name: 'books of all devices', call: () => contacts.api_getDevicesContacts('v1'), method: 'GET', path: '/contacts/v1/devices-contacts/', client: QUORBIT },
    { name: 'merged backup', call: () => contacts.api_getCombinedContacts(), method: 'GET', path: '/contacts/v1/combined-contacts/', client: QUORBIT },
    { name: 'save merged backup', call: () => contacts.api_saveCombinedContacts('ENC'), method: 'POST', path: '/contacts/v1/combined-contacts/save/', client: QUORBIT, body: { data: 'ENC' } },
    { name: 'detect users', call: () => contacts.api_detectUsers({ phones: ['+1'], emails: ['a@x.io'] }), method: 'POST', path: '/contacts/v1/detect-user/', client: QUORBIT, body: { phones: ['+1'], emails: ['a@x.io'] } },
    { name: 'delete all contacts', call: () => contacts.api_deleteAllContacts(), method: 'DELETE', path: '/contacts/v1/delete-all/', client: QUORBIT },
    { name: 'global user search', call: () => contacts.api_searchUsersGlobally('an n'), method: 'GET', path: '/user/v1/global-search/?search_term=an+n', client: QUORBIT },
    { name: 'profile', call: () => users.api_getUserProfile('bob'), method: 'GET', path: '/user/v1/bob/profile/', client: PUBLIC },
    { name: 'digital-ID view', call: () => users.api_getUserDigitalId('bob'), method: 'GET', path: '/user/v1/bob/digital-id/', client: GENERAL },
    { name: 'report user', call: () => users.api_reportUser({ by: 'ann', subject: 'bob', reason: 'spam' }), method: 'POST', path: '/utils/v1/report-user/', client: GENERAL, body: { by: 'ann', subject: 'bob', reason: 'spam' } },
    { name: 'blocked users', call: () => users.api_getBlockedUsers('v1'), method: 'GET', path: '/blocked-users/v1/all/', client: QUORBIT },
    { name: 'block', call: () => users.api_blockUser('bob'), method: 'POST', path: '/blocked-users/v1/add/', client: QUORBIT, body: { blocked: 'bob' } },
    { name: 'unblock', call: () => users.api_unblockUser('bob'), method: 'DELETE', path: '/blocked-users/v1/bob/delete/', client: QUORBIT },
    { name: 'unblock everyone', call: () => users.api_unblockEveryone(), method: 'DELETE', path: '/blocked-users/v1/delete-all/', client: QUORBIT },
    { name: 'search blocked users', call: () => users.api_searchBlockedUsers('v1', 'bo'), method: 'GET', path: '/blocked-users/v1/search/?search_term=bo', client: QUORBIT },
    { name: 'is blocked', call: () => users.api_isUserBlocked('bob'), method: 'GET', path: '/blocked-users/v1/is-blocked/bob/', client: QUORBIT },
  ];

  it.each(cases)('$name: $method $path', async ({ call, method, path, client, body }) => {
    server.on(`/api-general${path.split('?')[0]}`, [{ status: 200, body: { ok: true } }]);
    expect(await call()).toEqual({ status: 200, data: { ok: true } });
    expect(server.requests.map((r) => [r.method, r.path, r.authorization, r.body])).toEqual([[method, `/api-general${path}`, client, body]]);
  });

  it('sends nothing and yields nothing without a token, except the public profile', async () => {
    await storedAccount.remove('stored_account_access_token');
    await storedAccount.remove('stored_account_enterprise_token');
    server.on('/api-general/user/v1/bob/profile/', [{ status: 200, body: { username: 'bob' } }]);
    expect(await contacts.api_getCombinedContacts()).toBeUndefined();
    expect(await users.api_getUserDigitalId('bob')).toBeUndefined();
    expect((await users.api_getUserProfile('bob'))?.data).toEqual({ username: 'bob' });
    expect(server.requests.map((r) => r.path)).toEqual(['/api-general/user/v1/bob/profile/']);
  });
});
