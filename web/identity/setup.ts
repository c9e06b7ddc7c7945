/**
 * What the identity feature hands to core at start-up: loading the account after sign-in and at
 * every start, the week-start rule for the first-start defaults, and (by loading the key module)
 * how the store's "pk" envelope gets a key pair on a device without one.
 */
import { setAccountLoader, setWeekStartRule } from '@/core/boot/accountHooks';
import { loadAccountData } from './account/loadAccountData';
import { weekStartForLocale } from './locale';
import './crypto';

export function registerIdentity(): void {
  setAccountLoader(loadAccountData);
  setWeekStartRule(weekStartForLocale);
}
