/**
 * Comparing contacts with users and with a search term: the duplicate test applied before a user
 * is added to the contacts (and before "Add to contact list" is offered), and the local contact
 * search.
 */
import type { ServiceContact, SystemContact } from './contacts.types';

/** What the duplicate test reads of a user (a profile or a search result). */
export interface UserIdentity {
  username: string;
  main_phone?: string | null;
  main_email?: string | null;
}

/** A stored contact of either list; entries written by other clients may carry profile fields. */
type AnyContact = (SystemContact | ServiceContact) & {
  username?: unknown;
  main_phone?: unknown;
  main_email?: unknown;
};

const filled = (value: unknown): value is string => typeof value === 'string' && value !== '';
// Stored e-mails are lower-cased; a profile's may not be.
const sameEmail = (a: unknown, b: unknown) => filled(a) && filled(b) && a.toLowerCase() === b.toLowerCase();

/**
 * The contact is the user: it has the user's main phone or main e-mail, is named or has the user
 * name, or its own main phone or e-mail fields equal the user's.
 */
export function contactMatchesUser(contact: AnyContact, user: UserIdentity): boolean {
  const phone = user.main_phone;
  return (
    (filled(phone) && (contact.phones ?? []).some((p) => p.phone === phone)) ||
    (contact.emails ?? []).some((e) => sameEmail(e.email, user.main_email)) ||
    (filled(user.username) && (contact.name === user.username || contact.username === user.username)) ||
    (filled(phone) && contact.main_phone === phone) ||
    sameEmail(contact.main_email, user.main_email)
  );
}

export function listHasUser(list: readonly AnyContact[], user: UserIdentity): boolean {
  return list.some((contact) => contactMatchesUser(contact, user));
}

const contains = (text: unknown, term: string) => typeof text === 'string' && text.includes(term);
const phonesOrEmailContain = (contact: SystemContact | ServiceContact, term: string) =>
  (contact.phones ?? []).some((p) => contains(p.phone, term)) || (contact.emails ?? []).some((e) => contains(e.email, term));

/** Service contacts whose user name, name, an e-mail or a phone contains the term (case-sensitive); none for an empty term. */
export function searchServiceContacts(list: readonly ServiceContact[], term: string): ServiceContact[] {
  if (term === '') return [];
  return list.filter((c) => contains(c.username, term) || contains(c.name, term) || phonesOrEmailContain(c, term));
}

/** System contacts whose name, an e-mail or a phone contains the term (case-sensitive); none for an empty term. */
export function searchSystemContacts(list: readonly SystemContact[], term: string): SystemContact[] {
  if (term === '') return [];
  return list.filter((c) => contains(c.name, term) || phonesOrEmailContain(c, term));
}
