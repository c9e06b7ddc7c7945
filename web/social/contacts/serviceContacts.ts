/**
 * The list of contacts who use the service, built from the service's answer to the detection
 * request, and the phones and e-mails that request asks about.
 */
import type { ServiceContact, SystemContact } from './contacts.types';

/** From each phone or e-mail asked about to the user name that holds it, or null. */
export interface DetectedUsers {
  phones?: Record<string, string | null> | null;
  emails?: Record<string, string | null> | null;
}

/** The distinct phones and e-mails of a merged address book, as the detection request carries them. */
export function detectionRequest(contacts: readonly SystemContact[]): { phones: string[]; emails: string[] } {
  return {
    phones: [...new Set(contacts.flatMap((c) => (c.phones ?? []).map((p) => p.phone)))],
    emails: [...new Set(contacts.flatMap((c) => (c.emails ?? []).map((e) => e.email)))],
  };
}

/**
 * One entry per detected user, made afresh: phones first, then e-mails, each added to the entry of
 * its user when there is one already, so that a user found several ways is listed once.
 */
export function buildServiceContacts(detected: DetectedUsers | null | undefined): ServiceContact[] {
  const byUser = new Map<string, ServiceContact>();
  const entry = (username: string): ServiceContact => {
    let found = byUser.get(username);
    if (!found) {
      found = { username, name: username, phones: [], emails: [] };
      byUser.set(username, found);
    }
    return found;
  };
  for (const [phone, username] of Object.entries(detected?.phones ?? {})) {
    if (typeof username === 'string' && username !== '') entry(username).phones.push({ phone });
  }
  for (const [email, username] of Object.entries(detected?.emails ?? {})) {
    if (typeof username === 'string' && username !== '') entry(username).emails.push({ email });
  }
  return [...byUser.values()];
}
