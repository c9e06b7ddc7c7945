// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { useSignedInFakeService } from '@/core/api/testing/signedInService';
import { storedAccount } from '@/core/storage';
import { loadAccountData } from './loadAccountData';

const info = (overrides: Record<string, unknown> = {}) => ({
  date_joined: '2024-03-05T10:00:00Z',
  username: 'ada',
  timezone: 'UTC +01:00',
  week_start: 1,
  is_premium: false,
  is_specialist: false,
  showed_onboarding: false,
  type: null,
  avatar: 'http://127.0.0.1/a.webp',
  custom_status: null,
  first_name: 'Ada',
  last_name: null,
  third_name: null,
  main_email: 'ada@example.com',
  main_phone: null,
  ...overrides,
});

// Each test starts from an empty account group; the fixture's hooks then sign it in.
beforeEach(() => storedAccount.clear());
const server = useSignedInFakeService();

beforeEach(() => {
  server.on('/api-general/account/v1/extra-emails/', [
    { status: 200, body: [{ email: 'b@example.com', id: 4, is_verified: true, created: 'x' }] },
  ]);
  server.on('/api-general/account/v1/extra-phones/', [{ status: 200, body: [] }]);
});

describe('loadAccountData', () => {
  it('for a plain account makes three requests and stores only the fields that have a value', async () => {
    await storedAccount.set('stored_account_last_name', 'Kept');
    server.on('/api-general/account/v1/info/', [{ status: 200, body: info() }]);
    await loadAccountData();
    expect(server.requests.map((r) => r.path)).toEqual([
      '/api-general/account/v1/info/',
      '/api-general/account/v1/extra-emails/',
      '/api-general/account/v1/extra-phones/',
    ]);
    expect(await storedAccount.get('stored_account_profile')).toEqual(info());
    expect(await storedAccount.get('stored_account_username')).toBe('ada');
    expect(await storedAccount.get('stored_account_showed_onboarding')).toBe(false);
    expect(await storedAccount.get('stored_account_first_name')).toBe('Ada');
    // null in the answer leaves the stored value alone
    expect(await storedAccount.get('stored_account_last_name')).toBe('Kept');
    expect(await storedAccount.get('stored_account_extra_emails')).toEqual([
      { email: 'b@example.com', id: 4, is_verified: true },
    ]);
    expect(await storedAccount.get('stored_account_extra_phones')).toBeUndefined();
  });

  it.each([
    [0, true, false],
    [1, true, true],
    [2, false, false],
  ])('for a premium account stores digital-ID, enterprise and specialist status %i', async (status, isSpecialist, approved) => {
    server.on('/api-general/account/v1/info/', [{ status: 200, body: info({ is_premium: true }) }]);
    server.on('/api-general/account/v1/did/', [
      { status: 200, body: [{ status: 1, real_photo: 'p.jpg', first_name: 'A', last_name: 'L', third_name: 'T' }] },
    ]);
    server.on('/api-general/enterprise/v1/list/', [{ status: 200, body: [{ id: 1 }] }]);
    server.on('/api-general/specialists/v1/specialist/ada/', [{ status: 200, body: { specialist_status: status } }]);
    await loadAccountData();
    expect(await storedAccount.get('stored_account_has_digital_id')).toBe(true);
    expect(await storedAccount.get('stored_account_real_last_name')).toBe('L');
    expect(await storedAccount.get('stored_account_is_enterprise')).toBe(true);
    expect(await storedAccount.get('stored_account_is_specialist')).toBe(isSpecialist);
    expect(await storedAccount.get('stored_account_is_specialist_approved')).toBe(approved);
  });

  it('removes the real names when the digital ID is not confirmed', async () => {
    await storedAccount.set('stored_account_real_first_name', 'Old');
    server.on('/api-general/account/v1/info/', [{ status: 200, body: info({ is_premium: true }) }]);
    server.on('/api-general/account/v1/did/', [{ status: 200, body: [{ status: 0 }] }]);
    server.on('/api-general/enterprise/v1/list/', [{ status: 200, body: [] }]);
    server.on('/api-general/specialists/v1/specialist/ada/', [{ status: 404, body: { detail: 'Not found.' } }]);
    await expect(loadAccountData()).rejects.toThrow();
    expect(await storedAccount.get('stored_account_has_digital_id')).toBe(false);
    expect(await storedAccount.get('stored_account_real_first_name')).toBeUndefined();
    expect(await storedAccount.get('stored_account_is_enterprise')).toBe(false);
  });
});
