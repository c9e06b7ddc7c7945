/**
 * Refreshes the signed-in account's stored profile from the service.
 *
 * Placeholder until the account loader is written: it reports that nothing was loaded and leaves
 * the stored profile as it is.
 */
import { log } from '@/core/log';

export async function loadAccountData(): Promise<void> {
  log('not available yet in this build; the stored profile is left as it is', 'loadAccountData()');
}
