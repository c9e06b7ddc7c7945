// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useSignedInFakeService } from '@/core/api/testing/signedInService';
import type { RecordedRequest } from '@/core/api/testing/fakeServer';
import { decrypt, encrypt, initStorage, storedAccount, storedContacts } from '@/core/storage';
import { addressBookDeviceId } from './addressBook';
import { addUserToContacts } from './addToContacts';
import { STORED_QUORBIT_CONTACTS, STORED_SYSTEM_CONTACTS } from './contactLists';
import { loadContactLists } from './detection';

const server = useSignedInFakeService();
const API = '/api-general/contacts/v1';
const PATHS = {
  backup: `${API}/combined-contacts/`,
  saveDevice: `${API}/device-contacts/save/`,
  devices: `${API}/devices-contacts/`,
  saveBackup: `${API}/combined-contacts/save/`,
  detect: `${API}/detect-user/`,
};

/** What the fake service keeps: the merged backup and one book per device, all opaque texts. */
let backup: string | null;
let books: Map<string, string>;
/** Who uses the service, by phone or e-mail. */
const USERS: Record<string, string> = { '+15550100': 'mum', 'mum@example.com': 'mum', '+447700900123': 'bob' };

const body = (request: RecordedRequest) => request.body as Record<string, unknown>;
const opened = async (envelope: unknown) => JSON.parse(await decrypt(String(envelope), 'pk')) as unknown;
const sealed = async (value: unknown) => encrypt(JSON.stringify(value), 'pk');

beforeEach(async () => {
  await initStorage();
  await storedContacts.clear();
  await storedAccount.set('stored_account_username', 'ann');
  // The "pk" passphrase comes from the stored private key's `d`.
  await storedAccount.set('stored_account_private_key', JSON.stringify({ kty: 'RSA', d: 'pk-passphrase-of-ann-'.repeat(3) }));
  backup = null;
  books = new Map();
  server.on(PATHS.backup, () => ({ status: 200, body: { data: backup } }));
  server.on(PATHS.saveDevice, (r) => (books.set(String(body(r).device_id), String(body(r).data)), { status: 201, body: {} }));
  server.on(PATHS.devices, () => ({ status: 200, body: { data: [...books.values()].map((data) => ({ data })) } }));
  server.on(PATHS.saveBackup, (r) => ((backup = String(body(r).data)), { status: 201, body: {} }));
  server.on(PATHS.detect, (r) => {
    const lookup = (list: unknown) => Object.fromEntries((list as string[]).map((key) => [key, USERS[key] ?? null]));
    return { status: 200, body: { phones: lookup(body(r).phones), emails: lookup(body(r).emails) } };
  });
});

describe('contact detection', () => {
  it('runs its steps in order, keeps every book "pk"-encrypted, and reloads after a first detection', async () => {
    backup = await sealed([
      { id: 1, name: 'Mum', phones: [{ phone: '1 555 0100' }] },
      { id: 2, name: 'No phone', phones: [{ phone: 'ask Mum' }] },
    ]);
    books.set('ann-android-14', await sealed([{ name: 'Mother', phones: [{ phone: '+15550100' }], emails: [{ email: 'mum@example.com' }] }, { name: 'Bob', phones: [{ phone: '+447700900123' }] }]));
    const reload = vi.fn();

    const lists = await loadContactLists('none', new AbortController().signal, reload);

    expect(server.requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      `GET ${PATHS.backup}`,
      `POST ${PATHS.saveDevice}`,
      `GET ${PATHS.devices}`,
      `POST ${PATHS.saveBackup}`,
      `POST ${PATHS.detect}`,
    ]);
    const [, saveDevice, , , detect] = server.requests;
    // This device's book: the normalised backup, under user name, platform and OS version.
    expect(body(saveDevice!).device_id).toMatch(/^ann-web-.+/);
    expect(String(body(saveDevice!).data).slice(32)).toMatch(/^U2FsdGVkX1/); // the "pk" envelope's salted form
    expect(await opened(body(saveDevice!).data)).toEqual([{ name: 'Mum', phones: [{ phone: '+15550100' }], emails: [] }]);
    // The other device's book comes first; both contacts sharing the phone merge under its name.
    const system = [
      { name: 'Mother', id: 3, phones: [{ phone: '+15550100' }], emails: [{ email: 'mum@example.com' }] },
      { name: 'Bob', id: 2, phones: [{ phone: '+447700900123' }] },
    ];
    expect(body(detect!)).toEqual({ phones: ['+15550100', '+447700900123'], emails: ['mum@example.com'] });
    const quorbit = [
      { username: 'mum', name: 'mum', phones: [{ phone: '+15550100' }], emails: [{ email: 'mum@example.com' }] },
      { username: 'bob', name: 'bob', phones: [{ phone: '+447700900123' }], emails: [] },
    ];
    expect(lists).toEqual({ system, quorbit });
    expect(await opened(backup)).toEqual(system);
    expect(await storedContacts.get(STORED_SYSTEM_CONTACTS)).toEqual(system);
    expect(await storedContacts.get(STORED_QUORBIT_CONTACTS)).toEqual(quorbit);
    expect(reload).toHaveBeenCalledTimes(1);

    // Once both lists are stored, a cached load shows them without asking the service.
    server.requests.length = 0;
    expect(await loadContactLists('none', new AbortController().signal, reload)).toEqual({ system, quorbit });
    expect([server.requests.length, reload.mock.calls.length]).toEqual([0, 1]);

    // A full load detects again and does not reload.
    await loadContactLists('full', new AbortController().signal, reload);
    expect([server.hits(PATHS.detect).length, reload.mock.calls.length]).toEqual([1, 1]);
  });

  it('detects again when only one list is missing', async () => {
    await storedContacts.set(STORED_SYSTEM_CONTACTS, []);
    const reload = vi.fn();
    await loadContactLists('none', new AbortController().signal, reload);
    expect([server.hits(PATHS.detect).length, reload.mock.calls.length]).toEqual([1, 1]);
  });

  it.each([
    ['a backup that cannot be decrypted', { status: 200, body: { data: 'f'.repeat(32) + 'U2FsdGVkX1garbage' } }],
    ['no backup yet', { status: 404, body: { detail: 'Not found' } }],
  ])('%s counts as an empty address book', async (_case, answer) => {
    server.on(PATHS.backup, [answer]);
    books.set('ann-android-14', await sealed([{ name: 'Bob', phones: [{ phone: '+447700900123' }] }]));
    const lists = await loadContactLists('full', new AbortController().signal, vi.fn());
    expect(await opened(books.get(body(server.hits(PATHS.saveDevice)[0]!).device_id as string))).toEqual([]);
    expect(lists?.quorbit.map((c) => c.username)).toEqual(['bob']);
  });

  it('a screen left during detection stores nothing more and does not reload', async () => {
    await storedContacts.set(STORED_QUORBIT_CONTACTS, [{ username: 'old', name: 'old', phones: [], emails: [] }]);
    server.on(PATHS.detect, [{ status: 200, hang: true }]);
    const screen = new AbortController();
    const reload = vi.fn();
    const loading = loadContactLists('none', screen.signal, reload);
    await vi.waitFor(() => expect(server.hits(PATHS.detect)).toHaveLength(1), { timeout: 5000 });
    screen.abort();
    expect(await loading).toBeUndefined();
    expect(reload).not.toHaveBeenCalled();
    expect(await storedContacts.get(STORED_QUORBIT_CONTACTS)).toEqual([{ username: 'old', name: 'old', phones: [], emails: [] }]);
  });

  it.each([
    ['uuid_web_14', 'ann-web-14'],
    ['uuid_web_X11; Linux x86_64', 'ann-web-X11; Linux x86_64'], // the OS version may hold "_"
  ])('names the book of device %j %j', (identifier, deviceId) => {
    expect(addressBookDeviceId('ann', identifier)).toBe(deviceId);
  });
});

describe('adding a user to the contacts', () => {
  const dora = { username: 'dora', first_name: 'Dora', last_name: 'Lee', main_phone: '+15550199', main_email: 'dora@example.com' };
  const stored = async () => [await storedContacts.get(STORED_SYSTEM_CONTACTS), await storedContacts.get(STORED_QUORBIT_CONTACTS)];

  it('appends the user to both lists and saves the address book as the backup', async () => {
    await storedContacts.set(STORED_SYSTEM_CONTACTS, [{ name: 'Bob', id: 1, phones: [{ phone: '+447700900123' }] }]);
    await storedContacts.set(STORED_QUORBIT_CONTACTS, []);
    expect(await addUserToContacts(dora)).toBe('added');
    const system = [
      { name: 'Bob', id: 1, phones: [{ phone: '+447700900123' }] },
      { name: 'Dora Lee', phones: [{ phone: '+15550199' }], emails: [{ email: 'dora@example.com' }] },
    ];
    expect(await stored()).toEqual([system, [{ username: 'dora', name: 'dora', phones: [{ phone: '+15550199' }], emails: [{ email: 'dora@example.com' }] }]]);
    expect(await opened(backup)).toEqual(system);
  });

  it.each([
    ['her phone', { name: 'Someone', phones: [{ phone: '+15550199' }] }],
    ['her e-mail, written in another case', { name: 'Someone', emails: [{ email: 'Dora@Example.com' }] }],
    ['her user name as its name', { name: 'dora', emails: [{ email: 'd@x.io' }] }],
    ['profile fields of hers', { name: 'Someone', main_phone: '+15550199' }],
  ])('refuses a user whose address-book entry has %s, changing and sending nothing', async (_case, contact) => {
    await storedContacts.set(STORED_SYSTEM_CONTACTS, [contact]);
    await storedContacts.set(STORED_QUORBIT_CONTACTS, []);
    expect(await addUserToContacts(dora)).toBe('duplicate');
    expect(await stored()).toEqual([[contact], []]);
    expect(server.requests).toEqual([]);
  });

  it('refuses a user already among the service contacts', async () => {
    await storedContacts.set(STORED_QUORBIT_CONTACTS, [{ username: 'dora', name: 'dora', phones: [], emails: [] }]);
    expect(await addUserToContacts(dora)).toBe('duplicate');
    expect(await stored()).toEqual([undefined, [{ username: 'dora', name: 'dora', phones: [], emails: [] }]]);
  });

  it('names the contact by the user name when a name is missing, and leaves lists that are not stored alone', async () => {
    await storedContacts.set(STORED_SYSTEM_CONTACTS, []);
    expect(await addUserToContacts({ username: 'eve', first_name: 'Eve', main_phone: '+15550123' })).toBe('added');
    expect(await stored()).toEqual([[{ name: 'eve', phones: [{ phone: '+15550123' }] }], undefined]);
  });
});
