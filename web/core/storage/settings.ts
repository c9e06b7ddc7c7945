/**
 * Build settings of the store. The designated test user names and the test-key seed come from the
 * build environment (VITE_QUORBIT_TEST_USERS, comma-separated, and VITE_QUORBIT_TEST_KEY_SEED);
 * nothing of the kind is compiled in by default.
 */
const env = import.meta.env as Record<string, string | undefined>;

export function designatedTestUsers(): string[] {
  return (env.VITE_QUORBIT_TEST_USERS ?? '')
    .split(',')
    .map((name) => name.trim())
    .filter((name) => name.length > 0);
}

export function testKeySeed(): string {
  return env.VITE_QUORBIT_TEST_KEY_SEED ?? '';
}

export function isDesignatedTestUser(username: string | null | undefined): boolean {
  return !!username && designatedTestUsers().includes(username);
}

/** Name of the plain local-storage item that holds a designated test user's name. */
export const TEST_LOGIN_ITEM = 'login';
