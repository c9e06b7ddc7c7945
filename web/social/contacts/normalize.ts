/**
 * Normalising an address book before it leaves the device: phones become "+" and digits, e-mails
 * are checked and lower-cased, and a contact without a name or without any phone and e-mail is
 * dropped.
 */
import type { SystemContact } from './contacts.types';

/** An address-book entry as read: a name with phones and e-mails, each a text or `{phone}` / `{email}`. */
export interface RawContact {
  name?: unknown;
  phones?: unknown;
  emails?: unknown;
}

export interface NormalizedContact extends SystemContact {
  phones: { phone: string }[];
  emails: { email: string }[];
}

// An optional "+", an optional "(", one to four digits, an optional ")", then digits and separators.
const PHONE_SHAPE = /^\+?\(?\d{1,4}\)?[\d\s./-]*$/;
const LETTER = /\p{L}/u;

/** The phone as "+" and digits, or null when the text is not a phone number. */
export function normalizePhone(text: string): string | null {
  if (!PHONE_SHAPE.test(text) || LETTER.test(text)) return null;
  const kept = text.replace(/[^\d+]/g, '');
  return /^\d/.test(kept) ? `+${kept}` : kept;
}

const MAX_EMAIL = 254;
const MAX_LOCAL_PART = 64;
const MAX_DOMAIN_LABEL = 63;
// Local part without leading, trailing or doubled dots; a domain ending in a label of letters.
const EMAIL_SHAPE =
  /^[-!#$%&'*+/0-9=?A-Z^_a-z`{|}~](\.?[-!#$%&'*+/0-9=?A-Z^_a-z`{|}~])*@[a-zA-Z0-9](-*\.?[a-zA-Z0-9])*\.[a-zA-Z](-?[a-zA-Z0-9])+$/;

export function isValidEmail(text: string): boolean {
  if (text.length > MAX_EMAIL) return false;
  const at = text.indexOf('@');
  if (at < 0 || at > MAX_LOCAL_PART) return false;
  if (text.slice(at + 1).split('.').some((label) => label.length > MAX_DOMAIN_LABEL)) return false;
  return EMAIL_SHAPE.test(text);
}

/** The e-mail lower-cased, or null when it fails the syntax check. */
export function normalizeEmail(text: string): string | null {
  return isValidEmail(text) ? text.toLowerCase() : null;
}

/** The texts of a phone or e-mail list whose items are texts or objects holding the text under `member`. */
function texts(list: unknown, member: 'phone' | 'email'): string[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((item: unknown) => {
    const value = typeof item === 'object' && item !== null ? (item as Record<string, unknown>)[member] : item;
    return typeof value === 'string' ? [value] : [];
  });
}

/**
 * An entry of a stored address book (another device's, already normalised there) with its fields
 * coerced to their types and nothing else changed; null for what is not an entry at all.
 */
export function readStoredContact(raw: unknown): SystemContact | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const entry = raw as RawContact & { id?: unknown };
  const contact: SystemContact = {
    name: typeof entry.name === 'string' ? entry.name : '',
    phones: texts(entry.phones, 'phone').map((phone) => ({ phone })),
    emails: texts(entry.emails, 'email').map((email) => ({ email })),
  };
  if (typeof entry.id === 'number') contact.id = entry.id;
  return contact;
}

export function normalizeContact(raw: RawContact): NormalizedContact | null {
  if (typeof raw.name !== 'string' || raw.name.trim() === '') return null;
  const phones = texts(raw.phones, 'phone').flatMap((text) => {
    const phone = normalizePhone(text);
    return phone ? [{ phone }] : [];
  });
  const emails = texts(raw.emails, 'email').flatMap((text) => {
    const email = normalizeEmail(text);
    return email ? [{ email }] : [];
  });
  if (phones.length === 0 && emails.length === 0) return null;
  return { name: raw.name, phones, emails };
}

export function normalizeContacts(raw: readonly RawContact[]): NormalizedContact[] {
  return raw.flatMap((entry) => {
    const contact = typeof entry === 'object' && entry !== null ? normalizeContact(entry) : null;
    return contact ? [contact] : [];
  });
}
