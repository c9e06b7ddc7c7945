import { describe, expect, it } from 'vitest';
import type { ServiceContact, SystemContact } from './contacts.types';
import { contactMatchesUser, searchServiceContacts, searchSystemContacts } from './contactMatch';

const quorbit: ServiceContact[] = [
  { username: 'annl', name: 'annl', phones: [{ phone: '+15550100' }], emails: [] },
  { username: 'bob', name: 'Bobby', phones: [], emails: [{ email: 'bob@mail.io' }] },
];
const system: SystemContact[] = [
  { name: 'Ann Lee', id: 1, phones: [{ phone: '+15550100' }] },
  { name: 'Bob', id: 2, emails: [{ email: 'bob@mail.io' }] },
  { name: 'Carol', id: 3 },
];
const names = (list: { name: string }[]) => list.map((c) => c.name);

describe('contact search', () => {
  it.each([
    ['', [], []], // an empty term shows nothing
    ['ann', ['annl'], []], // user name; names are case-sensitive
    ['Ann', [], ['Ann Lee']],
    ['Bobby', ['Bobby'], []],
    ['mail.io', ['Bobby'], ['Bob']],
    ['0100', ['annl'], ['Ann Lee']],
    ['+1', ['annl'], ['Ann Lee']],
    ['zzz', [], []],
  ])('%j finds service %j and system %j', (term, service, book) => {
    expect(names(searchServiceContacts(quorbit, term))).toEqual(service);
    expect(names(searchSystemContacts(system, term))).toEqual(book);
  });
});

describe('a contact is the user', () => {
  const user = { username: 'dora', main_phone: '+15550199', main_email: 'Dora@Example.com' };
  it.each<[string, Record<string, unknown>, boolean]>([
    ['by phone', { name: 'x', phones: [{ phone: '+15550199' }] }, true],
    ['by e-mail in any case', { name: 'x', emails: [{ email: 'dora@example.com' }] }, true],
    ['by name', { name: 'dora' }, true],
    ['by user name', { name: 'x', username: 'dora' }, true],
    ['by main e-mail field', { name: 'x', main_email: 'dora@example.com' }, true],
    ['by main phone field', { name: 'x', main_phone: '+15550199' }, true],
    ['not by a similar phone', { name: 'x', phones: [{ phone: '+1555019' }] }, false],
    ['not by a name that only contains the user name', { name: 'dora lee' }, false],
  ])('%s: %j -> %s', (_case, contact, same) => {
    expect(contactMatchesUser(contact as unknown as SystemContact, user)).toBe(same);
  });

  it('a user without phone or e-mail never matches contacts without them', () => {
    const bare = { username: 'eve', main_phone: null, main_email: null };
    expect([{ name: 'x' }, { name: 'y', main_phone: null, main_email: null }].some((c) => contactMatchesUser(c as SystemContact, bare))).toBe(false);
  });
});
