/** The stored contact lists of the `storedContacts` group: their keys and typed access. */
import { storedContacts } from '@/core/storage';
import type { ServiceContact, SystemContact } from './contacts.types';

/** The merged address book. */
export const STORED_SYSTEM_CONTACTS = 'stored_contacts_system';
/** The contacts who use the service. */
export const STORED_QUORBIT_CONTACTS = 'stored_contacts_quorbit';

const listOrNull = <T>(value: unknown): T[] | null => (Array.isArray(value) ? (value as T[]) : null);

/** The stored merged address book, or null when there is none. */
export async function readSystemContacts(): Promise<SystemContact[] | null> {
  return listOrNull<SystemContact>(await storedContacts.get(STORED_SYSTEM_CONTACTS));
}

/** The stored service contacts, or null when there are none. */
export async function readServiceContacts(): Promise<ServiceContact[] | null> {
  return listOrNull<ServiceContact>(await storedContacts.get(STORED_QUORBIT_CONTACTS));
}

export const storeSystemContacts = (list: SystemContact[]) => storedContacts.set(STORED_SYSTEM_CONTACTS, list);
export const storeServiceContacts = (list: ServiceContact[]) => storedContacts.set(STORED_QUORBIT_CONTACTS, list);

/** Forgets both lists; the next visit of the contacts detects them again. */
export async function removeContactLists(): Promise<void> {
  await storedContacts.remove(STORED_SYSTEM_CONTACTS);
  await storedContacts.remove(STORED_QUORBIT_CONTACTS);
}
