import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: string[] = [];
const account = new Map<string, unknown>();

vi.mock('@/core/storage', () => ({
  storedAccount: {
    get: async (key: string) => account.get(key),
    set: async (key: string, value: unknown) => {
      calls.push(`set ${key}`);
      account.set(key, value);
    },
  },
}));
vi.mock('@/identity/account/loadAccountData', () => ({
  loadAccountData: vi.fn(async () => {
    calls.push('loadAccountData');
    account.set('stored_account_username', 'ada');
  }),
}));
vi.mock('@/core/push', () => ({
  associatePushWithUser: vi.fn(async (name: string) => void calls.push(`push ${name}`)),
}));
vi.mock('@/identity/crypto', () => ({
  applyLoginKeys: vi.fn(async () => void calls.push('applyLoginKeys')),
  ensureKeyPair: vi.fn(async () => void calls.push('ensureKeyPair')),
}));
vi.mock('@/identity/api/account', () => ({
  api_editAccountInfo: vi.fn(async (body: unknown) => {
    calls.push(`edit ${JSON.stringify(body)}`);
    return { status: 200, data: {} };
  }),
}));
vi.mock('@/identity/locale', () => ({ weekStartForLocale: () => 1 }));

const { finishLogin, finishRegistration, setDocumentLoader, storeLoginTokens, storeTokens } = await import('./signIn');
const push = await import('@/core/push');
const crypto = await import('@/identity/crypto');

const tokens = { access: 'a', refresh: 'r', enterprise_token: 'e' };

beforeEach(() => {
  calls.length = 0;
  account.clear();
  setDocumentLoader((path) => void calls.push(`load ${path}`));
});

describe('after the service issued tokens', () => {
  it('login stores the tokens in its order', async () => {
    await storeLoginTokens(tokens, true);
    expect(calls).toEqual([
      'set stored_account_enterprise_token',
      'set stored_account_refresh_token',
      'set stored_account_access_token',
      'set stored_account_is_safe_login',
    ]);
    expect(account.get('stored_account_is_safe_login')).toBe(true);
  });

  it('registration and QR login store refresh, access, enterprise', async () => {
    await storeTokens(tokens);
    expect(calls).toEqual([
      'set stored_account_refresh_token',
      'set stored_account_access_token',
      'set stored_account_enterprise_token',
    ]);
  });

  it.each([
    [true, '/timeline'],
    [false, '/onboarding'],
    [undefined, '/onboarding'],
  ])('login runs every step in order and, with onboarding shown = %s, loads %s', async (shown, target) => {
    account.set('stored_account_showed_onboarding', shown);
    const progress: string[] = [];
    await finishLogin((value, buffer) => progress.push(`${value}/${buffer}`));
    expect(calls).toEqual(['loadAccountData', 'push ada', 'applyLoginKeys', 'edit {"week_start":1}', `load ${target}`]);
    expect(progress).toEqual(['0.4/0.5', '0.6/0.75', '0.7/0.8', '0.85/0.9', '1/1']);
  });

  it('registration makes sure of a key pair and always ends on onboarding', async () => {
    account.set('stored_account_showed_onboarding', true);
    const progress: string[] = [];
    await finishRegistration((value, buffer) => progress.push(`${value}/${buffer}`));
    expect(calls).toEqual(['loadAccountData', 'push ada', 'ensureKeyPair', 'edit {"week_start":1}', 'load /onboarding']);
    expect(progress).toEqual(['0.25/0.4', '0.5/0.6', '0.6/0.7', '0.7/0.85', '1/1']);
  });

  it('a push failure is logged and the sequence goes on', async () => {
    vi.mocked(push.associatePushWithUser).mockRejectedValueOnce(new Error('OneSignal script failed to load.'));
    await finishLogin(() => undefined);
    expect(calls.at(-1)).toBe('load /onboarding');
  });

  it('a failing step ends the sequence without loading a document', async () => {
    vi.mocked(crypto.applyLoginKeys).mockRejectedValueOnce(new Error('key service down'));
    await expect(finishLogin(() => undefined)).rejects.toThrow('key service down');
    expect(calls.some((call) => call.startsWith('load '))).toBe(false);
    expect(calls.some((call) => call.startsWith('edit '))).toBe(false);
  });
});
