/**
 * The signed-in user's full name as menus and action messages show it: the digital-ID names when
 * the user has a digital ID, else the profile's; first, third and last name, blank parts left out.
 */
import { storedAccount } from '@/core/storage';

type Read = (key: string) => Promise<unknown>;
const readAccount: Read = (key) => storedAccount.get(`stored_account_${key}`);

/** Name parts joined by single spaces, blank parts left out. */
export function joinNameParts(parts: readonly unknown[]): string {
  return parts
    .filter((part): part is string => typeof part === 'string' && part.trim() !== '')
    .map((part) => part.trim())
    .join(' ');
}

export async function storedFullName(read: Read = readAccount): Promise<string> {
  const prefix = (await read('has_digital_id')) === true ? 'real_' : '';
  return joinNameParts(await Promise.all(['first_name', 'third_name', 'last_name'].map((name) => read(prefix + name))));
}
