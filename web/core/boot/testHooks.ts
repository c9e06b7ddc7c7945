/**
 * Browser tests of test builds reach the store through the application's own modules here; a
 * production build never exposes them.
 */
import { isProductionBuild } from '@/core/api/flavour';
import { secureStorage, storedAccount, storedChats, storedContacts, storedSettings, storedSystemData } from '@/core/storage';

export const TEST_HOOKS_NAME = '__quorbitTest';

export function exposeTestHooks(): void {
  if (isProductionBuild()) return;
  Object.defineProperty(window, TEST_HOOKS_NAME, {
    value: Object.freeze({ secureStorage, storedAccount, storedSettings, storedSystemData, storedChats, storedContacts }),
    configurable: true,
  });
}
