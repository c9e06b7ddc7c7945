import { describe, expect, it } from 'vitest';
import type { SystemContact } from './contacts.types';
import { mergeContacts, numberContacts } from './merge';
import { buildServiceContacts, detectionRequest } from './serviceContacts';

const c = (name: string, phones: string[] = [], emails: string[] = []): SystemContact => ({
  name,
  phones: phones.map((phone) => ({ phone })),
  emails: emails.map((email) => ({ email })),
});

describe('merging address books', () => {
  it.each<[string, SystemContact[], SystemContact[]]>([
    [
      'different names sharing a phone: first name, the phone and the second entry\'s e-mail',
      [c('Mum', ['+1555']), c('Mother', ['+1555'], ['mum@example.com'])],
      [{ name: 'Mum', id: 2, phones: [{ phone: '+1555' }], emails: [{ email: 'mum@example.com' }] }],
    ],
    [
      'a chain joins transitively (phone, then e-mail, then name), keeping first-seen order',
      [c('A', ['+1']), c('B', ['+1'], ['b@x.io']), c('Other', ['+9']), c('C', [], ['b@x.io']), c('A', ['+2'])],
      [
        { name: 'A', id: 5, phones: [{ phone: '+1' }, { phone: '+2' }], emails: [{ email: 'b@x.io' }] },
        { name: 'Other', id: 3, phones: [{ phone: '+9' }] },
      ],
    ],
    [
      'a group joined only through a later entry comes in the order of its first entry',
      [c('X', ['+1']), c('Y', ['+2']), c('Z', ['+2', '+1'])],
      [{ name: 'X', id: 3, phones: [{ phone: '+1' }, { phone: '+2' }] }],
    ],
    [
      'the same book saved by two devices merges into one copy of each contact',
      [c('Ann', ['+1']), c('Bob', [], ['bob@x.io']), c('Ann', ['+1']), c('Bob', [], ['bob@x.io'])],
      [
        { name: 'Ann', id: 3, phones: [{ phone: '+1' }] },
        { name: 'Bob', id: 4, emails: [{ email: 'bob@x.io' }] },
      ],
    ],
    [
      'an empty name neither joins nor names a group',
      [c('', ['+1']), c('', ['+2']), c('Named', ['+1'])],
      [
        { name: 'Named', id: 3, phones: [{ phone: '+1' }] },
        { name: '', id: 2, phones: [{ phone: '+2' }] },
      ],
    ],
  ])('%s', (_case, book, merged) => {
    expect(mergeContacts(numberContacts(book))).toEqual(merged);
  });

  it('numbers entries from 1 in list order', () => {
    expect(numberContacts([c('a'), c('b')]).map((x) => x.id)).toEqual([1, 2]);
  });
});

describe('service contacts', () => {
  it('lists a user found by phone and by e-mail once, with both; unknown ones not at all', () => {
    expect(
      buildServiceContacts({
        phones: { '+1555': 'ann', '+1666': null, '+1777': 'bob', '+1888': 'ann' },
        emails: { 'ann@x.io': 'ann', 'nobody@x.io': null, 'cy@x.io': 'cy' },
      }),
    ).toEqual([
      { username: 'ann', name: 'ann', phones: [{ phone: '+1555' }, { phone: '+1888' }], emails: [{ email: 'ann@x.io' }] },
      { username: 'bob', name: 'bob', phones: [{ phone: '+1777' }], emails: [] },
      { username: 'cy', name: 'cy', phones: [], emails: [{ email: 'cy@x.io' }] },
    ]);
  });

  it.each([[undefined], [null], [{}], [{ phones: null, emails: null }]])('an answer without maps (%j) gives none', (answer) => {
    expect(buildServiceContacts(answer)).toEqual([]);
  });

  it('asks about each phone and e-mail of the merged book once', () => {
    expect(detectionRequest([c('a', ['+1', '+2'], ['a@x.io']), c('b', ['+2']), { name: 'c' }])).toEqual({
      phones: ['+1', '+2'],
      emails: ['a@x.io'],
    });
  });
});
