/** How contacts and found users appear as rows of a people list. */
import type { PersonRowModel } from '@/social/components/people';
import type { ServiceContact, SystemContact } from './contacts.types';

const joined = (values: string[]) => (values.length ? [values.join(', ')] : []);

function phonesAndEmails(contact: SystemContact | ServiceContact): string[] {
  return [...joined((contact.phones ?? []).map((p) => p.phone)), ...joined((contact.emails ?? []).map((e) => e.email))];
}

export function serviceContactRow(contact: ServiceContact): PersonRowModel {
  return { key: contact.username, title: contact.name, lines: [`@${contact.username}`, ...phonesAndEmails(contact)] };
}

/** Keyed by position: merged contacts may share a name. */
export function systemContactRow(contact: SystemContact, index: number): PersonRowModel {
  return { key: String(index), title: contact.name, lines: phonesAndEmails(contact) };
}
