/**
 * What runs after the service has issued tokens: store them, load the account, tie push to the
 * user name, make sure of the key pair, set the first day of the week, and open the next screen
 * with a full document load. Every step waits for the one before.
 */
import { storedAccount } from '@/core/storage';
import { log } from '@/core/log';
import { associatePushWithUser } from '@/core/push';
import { applyLoginKeys, ensureKeyPair } from '@/identity/crypto';
import { api_editAccountInfo } from '@/identity/api/account';
import type { TokenSet } from '@/identity/api/auth';
import { loadAccountData } from '@/identity/account/loadAccountData';
import { weekStartForLocale } from '@/identity/locale';

export type OnProgress = (value: number, buffer: number) => void;

/** Loads a document address afresh (every module starts clean). Replaced by tests. */
export let loadDocument = (path: string): void => {
  window.location.assign(path);
};
export function setDocumentLoader(loader: (path: string) => void): void {
  loadDocument = loader;
}

async function associatePush(errorLabel: string): Promise<void> {
  const username = await storedAccount.get<string>('stored_account_username');
  if (!username) return;
  try {
    await associatePushWithUser(username);
  } catch (error) {
    log(error, errorLabel);
  }
}

/** Stores the tokens of a login confirm, in the login order. */
export async function storeLoginTokens(tokens: TokenSet, isSafeLogin: boolean): Promise<void> {
  await storedAccount.set('stored_account_enterprise_token', tokens.enterprise_token);
  await storedAccount.set('stored_account_refresh_token', tokens.refresh);
  await storedAccount.set('stored_account_access_token', tokens.access);
  await storedAccount.set('stored_account_is_safe_login', isSafeLogin);
}

/** Stores the tokens of a registration confirm or a QR login: refresh, access, enterprise. */
export async function storeTokens(tokens: TokenSet): Promise<void> {
  await storedAccount.set('stored_account_refresh_token', tokens.refresh);
  await storedAccount.set('stored_account_access_token', tokens.access);
  await storedAccount.set('stored_account_enterprise_token', tokens.enterprise_token);
}

/**
 * The login sequence after the tokens are stored. Returns the address loaded at its end; an error
 * ends it (the tokens stay stored).
 */
export async function finishLogin(onProgress: OnProgress, signal?: AbortSignal): Promise<string> {
  onProgress(0.4, 0.5);
  await loadAccountData();
  onProgress(0.6, 0.75);
  await associatePush('Login - OneSignal.login error:');
  onProgress(0.7, 0.8);
  await applyLoginKeys(signal);
  onProgress(0.85, 0.9);
  await api_editAccountInfo({ week_start: weekStartForLocale() }, signal);
  const showed = await storedAccount.get<boolean>('stored_account_showed_onboarding');
  const target = showed === true ? '/timeline' : '/onboarding';
  onProgress(1, 1);
  loadDocument(target);
  return target;
}

/** The registration sequence after the tokens are stored; always ends on onboarding. */
export async function finishRegistration(onProgress: OnProgress, signal?: AbortSignal): Promise<string> {
  onProgress(0.25, 0.4);
  await loadAccountData();
  onProgress(0.5, 0.6);
  await associatePush('Register - OneSignal.login error:');
  onProgress(0.6, 0.7);
  await ensureKeyPair();
  onProgress(0.7, 0.85);
  await api_editAccountInfo({ week_start: weekStartForLocale() }, signal);
  onProgress(1, 1);
  loadDocument('/onboarding');
  return '/onboarding';
}
