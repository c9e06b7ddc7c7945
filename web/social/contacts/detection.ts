/**
 * Contact detection: which of the user's address-book contacts use the service. The steps run
 * strictly one after another; a step that gets no answer (the screen was left, no token) ends the
 * run without touching what later steps would store.
 */
import { log } from '@/core/log';
import type { ReloadType } from '@/core/lists/useCachedList';
import type { ContactLists } from './contacts.types';
import { api_detectUsers } from './contacts.api';
import { readAllAddressBooks, readDeviceAddressBook, saveDeviceAddressBook, saveMergedBackup } from './addressBook';
import { readServiceContacts, readSystemContacts, storeServiceContacts, storeSystemContacts } from './contactLists';
import { mergeContacts, numberContacts } from './merge';
import { normalizeContacts } from './normalize';
import { buildServiceContacts, detectionRequest } from './serviceContacts';

export async function detectContacts(signal: AbortSignal): Promise<ContactLists | undefined> {
  log('detection started', 'Contacts - detectContacts()');
  const book = await readDeviceAddressBook(signal);
  if (!book) return undefined;

  const normalized = normalizeContacts(book);
  if (!(await saveDeviceAddressBook(normalized, signal))) return undefined;

  const all = await readAllAddressBooks(signal);
  if (!all) return undefined;

  const system = mergeContacts(numberContacts(all));
  await storeSystemContacts(system);
  if (!(await saveMergedBackup(system, signal))) return undefined;

  const detected = await api_detectUsers(detectionRequest(system), signal);
  if (!detected) return undefined;

  const quorbit = buildServiceContacts(detected.data);
  await storeServiceContacts(quorbit);
  return { system, quorbit };
}

/**
 * The lists the contacts screen shows. A cached load shows the stored lists; when either is missing
 * it detects them and then reloads the whole page (a first detection must not leave state of the
 * old page behind). A full load always detects, without reloading.
 */
export async function loadContactLists(
  type: ReloadType,
  signal: AbortSignal,
  reloadPage: () => void = () => window.location.reload(),
): Promise<ContactLists | undefined> {
  if (type === 'none') {
    const [system, quorbit] = [await readSystemContacts(), await readServiceContacts()];
    if (system && quorbit) return { system, quorbit };
  }
  const lists = await detectContacts(signal);
  if (lists && type === 'none') reloadPage();
  return lists;
}
