/**
 * The address books as the service keeps them: opaque texts encrypted with the user's own "pk"
 * key. The desktop has no device address book; the merged backup takes its place.
 */
import { log } from '@/core/log';
import { decrypt, deviceIdentifier, encrypt, storedAccount } from '@/core/storage';
import type { SystemContact } from './contacts.types';
import { readStoredContact, type RawContact } from './normalize';
import {
  api_getCombinedContacts,
  api_getDevicesContacts,
  api_saveCombinedContacts,
  api_saveDeviceContacts,
} from './contacts.api';

/**
 * The address book's device name: user name, platform and OS version joined by "-". Platform and
 * OS version are the second and later fields of the device identifier ("<uuid>_web_<os version>");
 * the OS version itself may hold "_" (a Linux user agent's "x86_64").
 */
export function addressBookDeviceId(username: string, identifier: string = deviceIdentifier()): string {
  const [, platform = '', ...osVersion] = identifier.split('_');
  return `${username}-${platform}-${osVersion.join('_')}`;
}

async function decryptList(envelope: string): Promise<unknown[]> {
  const list: unknown = JSON.parse(await decrypt(envelope, 'pk'));
  return Array.isArray(list) ? list : [];
}

/**
 * This device's address book: on the desktop the merged backup. A backup that cannot be read
 * counts as an empty book; undefined when the request got no answer (cancelled, no token).
 */
export async function readDeviceAddressBook(signal: AbortSignal): Promise<RawContact[] | undefined> {
  try {
    const answer = await api_getCombinedContacts(signal);
    if (!answer) return undefined;
    const envelope = answer.data?.data;
    if (typeof envelope !== 'string' || envelope === '') return [];
    return (await decryptList(envelope)).filter((entry): entry is RawContact => typeof entry === 'object' && entry !== null);
  } catch (error) {
    if (signal.aborted) return undefined;
    log(error, 'Error loading real contacts from server:');
    return [];
  }
}

/** Saves the normalised book as this device's; undefined when the request got no answer. */
export async function saveDeviceAddressBook(list: SystemContact[], signal: AbortSignal) {
  const username = (await storedAccount.get<string>('stored_account_username')) ?? '';
  return api_saveDeviceContacts(addressBookDeviceId(username), await encrypt(JSON.stringify(list), 'pk'), signal);
}

/**
 * The books of all the user's devices, one after the other. A book that cannot be decrypted (made
 * with a key the user has since replaced) is left out rather than blocking every later detection.
 */
export async function readAllAddressBooks(signal: AbortSignal): Promise<SystemContact[] | undefined> {
  const answer = await api_getDevicesContacts('v1', signal);
  if (!answer) return undefined;
  const books = Array.isArray(answer.data?.data) ? answer.data.data : [];
  const all: SystemContact[] = [];
  for (const book of books) {
    if (typeof book?.data !== 'string' || book.data === '') continue;
    try {
      for (const entry of await decryptList(book.data)) {
        const contact = readStoredContact(entry);
        if (contact) all.push(contact);
      }
    } catch (error) {
      log(error, 'Contacts - a device address book could not be decrypted:');
    }
  }
  return all;
}

/** Saves the merged book as the backup; undefined when the request got no answer. */
export async function saveMergedBackup(list: SystemContact[], signal?: AbortSignal) {
  return api_saveCombinedContacts(await encrypt(JSON.stringify(list), 'pk'), signal);
}
