import { describe, expect, it } from 'vitest';
import { qrLoginText, readQrFrame, readScannedCode } from './qrLogin';

describe('QR login channel frames', () => {
  it.each([
    ['Authentication successful.', { kind: 'ignore' }],
    ['', { kind: 'ignore' }],
    ['3f9a0c', { kind: 'clientId', clientId: '3f9a0c' }],
    [
      '{"refresh":"r1","access":"a1","enterprise_token":"e1"}',
      { kind: 'tokens', tokens: { refresh: 'r1', access: 'a1', enterprise_token: 'e1' } },
    ],
    ['refresh me', { kind: 'ignore' }], // mentions refresh but is no token frame
  ])('%j', (frame, meaning) => {
    expect(readQrFrame(frame)).toEqual(meaning);
  });

  it('a later client id replaces the earlier one in the code text', () => {
    let text = '';
    for (const frame of ['first-id', 'Authentication successful.', 'second-id']) {
      const meaning = readQrFrame(frame);
      if (meaning.kind === 'clientId') text = qrLoginText(meaning.clientId, 'dev_1', '1700000000000_dev_1');
    }
    expect(text).toBe('second-id$dev_1$1700000000000_dev_1');
  });
});

describe('scanned codes', () => {
  it.each([
    ['abc$dev$sess', { kind: 'login', client_id: 'abc', device_id: 'dev', session_name: 'sess' }],
    ['abc$dev$sess$extra', { kind: 'login', client_id: 'abc', device_id: 'dev', session_name: 'sess' }],
    ['abc$$sess', { kind: 'unknown' }],
    ['abc$dev', { kind: 'unknown' }],
    ['https://example.com', { kind: 'unknown' }],
    ['U2FsdGVkX1abc$def$ghi', { kind: 'digital-id', text: 'U2FsdGVkX1abc$def$ghi' }],
  ])('%j', (text, code) => {
    expect(readScannedCode(text)).toEqual(code);
  });
});
