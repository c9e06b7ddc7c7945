/**
 * Account work that core runs but the identity feature implements. The feature registers its
 * functions at start-up, so core never imports a feature folder.
 */

type AccountLoader = () => Promise<void>;
type WeekStartRule = (languageTag?: string) => 1 | 7;

let accountLoader: AccountLoader = async () => {
  throw new Error('No account loader is registered');
};
// Sunday until the identity feature says otherwise.
let weekStartRule: WeekStartRule = () => 7;

/** Refreshes the signed-in account's data from the service (after sign-in and at every start). */
export function setAccountLoader(loader: AccountLoader): void {
  accountLoader = loader;
}

export function loadAccount(): Promise<void> {
  return accountLoader();
}

/** The first day of the week that a language tag implies. */
export function setWeekStartRule(rule: WeekStartRule): void {
  weekStartRule = rule;
}

export function weekStartFor(languageTag?: string): 1 | 7 {
  return weekStartRule(languageTag);
}
