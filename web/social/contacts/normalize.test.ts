import { describe, expect, it } from 'vitest';
import { isValidEmail, normalizeContacts, normalizePhone } from './normalize';

describe('phone normalisation', () => {
  it.each([
    ['8 912.345-67 89', '+89123456789'], // separators dropped, "+" prefixed to a leading digit
    ['+(44) 20 7946 0958', '+442079460958'], // country code in parentheses keeps its "+"
    ['(495) 123/45/67', '+4951234567'],
    ['+1 555 0100', '+15550100'],
    ['12', '+12'],
    ['+7 900 CALL ME', null], // letters
    ['555-HELP', null],
    ['+7 (912) 345', null], // parentheses only around the leading code
    ['12345 (6)', null],
    ['++1 555', null],
    [' +1 555', null], // leading blank is not a phone shape
    ['ext. 12', null],
    ['', null],
  ])('%j -> %j', (text, phone) => {
    expect(normalizePhone(text)).toBe(phone);
  });
});

describe('e-mail check', () => {
  const local64 = 'a'.repeat(64);
  it.each([
    ['alice@example.com', true],
    ['first.last+tag@mail.example.co', true],
    [`${local64}@example.com`, true],
    [`${local64}a@example.com`, false], // 65 characters before the at sign
    [`bob@${'d'.repeat(63)}.com`, true],
    [`bob@${'d'.repeat(64)}.com`, false], // label longer than 63
    [`${'a'.repeat(58)}@${Array(4).fill('d'.repeat(47)).join('.')}.com`, true], // 254 characters
    [`${'a'.repeat(59)}@${Array(4).fill('d'.repeat(47)).join('.')}.com`, false], // 255 characters
    ['no-at-sign.example.com', false],
    ['a@b', false],
    ['.alice@example.com', false],
    ['al..ice@example.com', false],
    ['alice@example.c', false],
    ['al ice@example.com', false],
  ])('%s -> %s', (text, valid) => {
    expect(isValidEmail(text)).toBe(valid);
  });
});

describe('address book normalisation', () => {
  it('keeps named contacts with a usable phone or e-mail, lower-cases e-mails, drops the rest', () => {
    expect(
      normalizeContacts([
        { name: 'Ann', phones: [{ phone: '8 912 345' }, { phone: 'call me' }], emails: [{ email: 'Ann@Example.COM' }] },
        { name: 'Letters only', phones: [{ phone: 'five five five' }] },
        { name: 'Bad mail', emails: [{ email: `${'x'.repeat(65)}@example.com` }] },
        { name: '', phones: [{ phone: '+1 555' }] },
        { phones: [{ phone: '+1 555' }] },
        { name: 'Texts', phones: ['+1 555'], emails: ['b@example.org'] },
        { name: 'Odd fields', phones: 'not a list', emails: [null, 7, { email: 'c@example.org' }] },
      ]),
    ).toEqual([
      { name: 'Ann', phones: [{ phone: '+8912345' }], emails: [{ email: 'ann@example.com' }] },
      { name: 'Texts', phones: [{ phone: '+1555' }], emails: [{ email: 'b@example.org' }] },
      { name: 'Odd fields', phones: [], emails: [{ email: 'c@example.org' }] },
    ]);
  });
});
