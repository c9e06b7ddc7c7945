/**
 * Adding a user found on the service (by global search or on a profile) to both stored contact
 * lists. A list that already holds the user refuses the addition; a list that is not stored yet
 * is left alone (the next detection builds it).
 */
import type { UserProfile } from '@/social/users/users.api';
import { fullName } from '@/social/users/names';
import type { ServiceContact, SystemContact } from './contacts.types';
import { readServiceContacts, readSystemContacts, storeServiceContacts, storeSystemContacts } from './contactLists';
import { listHasUser } from './contactMatch';
import { saveMergedBackup } from './addressBook';

export type AddOutcome = 'added' | 'duplicate';

/** How the user is named in the address book: first and last name, or the user name when either is missing. */
export function addressBookName(user: UserProfile): string {
  return fullName(user) ?? user.username;
}

const phonesOf = (user: UserProfile) => (user.main_phone ? [{ phone: user.main_phone }] : []);
const emailsOf = (user: UserProfile) => (user.main_email ? [{ email: user.main_email }] : []);

export async function addUserToContacts(user: UserProfile, signal?: AbortSignal): Promise<AddOutcome> {
  const system = await readSystemContacts();
  if (system) {
    if (listHasUser(system, user)) return 'duplicate';
    const contact: SystemContact = { name: addressBookName(user) };
    if (phonesOf(user).length) contact.phones = phonesOf(user);
    if (emailsOf(user).length) contact.emails = emailsOf(user);
    const list = [...system, contact];
    await storeSystemContacts(list);
    await saveMergedBackup(list, signal);
  }
  const quorbit = await readServiceContacts();
  if (quorbit) {
    if (listHasUser(quorbit, user)) return 'duplicate';
    const contact: ServiceContact = { username: user.username, name: user.username, phones: phonesOf(user), emails: emailsOf(user) };
    await storeServiceContacts([...quorbit, contact]);
  }
  return 'added';
}
