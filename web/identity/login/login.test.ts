import { describe, expect, it } from 'vitest';
import { ApiError } from '@/core/api/clients';
import { classifyAddress, smsRestrictedCountry } from './address';
import {
  LOGIN_INTERNAL_ERROR,
  loginConfirmFailure,
  loginSendCodeFailure,
  registerConfirmFailure,
  registerResendFailure,
  registerSendCodeFailure,
  type FailureMessage,
} from './failures';
import { codeToSend, invitationToSend, needsInvitationHint, normaliseUsernameField, usernameFromField } from '@/identity/register/username';

describe('address classification', () => {
  it.each([
    ['ada@example.com', 'email'],
    ['Ada@Example.COM', 'email'],
    ['@', 'email'],
    ['+1234567890', 'phone'],
    ['+491701234567', 'phone'],
    ['+123456789', 'invalid'], // 9 digits
    ['+1 202 555 0123', 'invalid'], // spaces between digits
    ['12025550123', 'invalid'], // no plus
    ['+12025550123x', 'invalid'],
    ['', 'invalid'],
  ])('%j is %s', (text, kind) => {
    expect(classifyAddress(text)).toBe(kind);
  });
});

describe('SMS-restricted countries', () => {
  it.each([
    ['+12025550123', 'US'],
    ['+447400123456', 'GB'],
    ['+447911123456', undefined], // a Guernsey number: not in the list,
    ['+4915112345678', 'DE'],
    ['+79161234567', 'RU'],
    ['+33612345678', 'FR'],
    ['+393123456789', undefined], // Italy: not restricted
    ['+34612345678', undefined], // Spain
    ['+1202555', undefined], // too short to be valid
    ['ada@example.com', undefined],
    ['+1 202', undefined],
  ])('%j -> %s', (text, country) => {
    expect(smsRestrictedCountry(text)).toBe(country);
  });
});

describe('registration fields', () => {
  it.each([
    ['@@John Smith', '@john_smith'],
    ['john', '@john'],
    ['@ada', '@ada'],
    ['@@@@x', '@x'],
    ['A\tB C', '@a_b_c'],
    ['', '@'],
  ])('user name %j is shown as %j', (typed, shown) => {
    expect(normaliseUsernameField(typed)).toBe(shown);
  });

  it('sends the name without its "@"', () => {
    expect(usernameFromField(normaliseUsernameField('@@John Smith'))).toBe('john_smith');
  });

  it.each([
    ['@', false, false],
    ['@a', false, true],
    ['@abc', false, true],
    ['@abcd', false, false],
    ['@ab', true, false], // the invitation field is already shown
  ])('hint for %j (invitation shown %s): %s', (field, shown, hint) => {
    expect(needsInvitationHint(field, shown)).toBe(hint);
  });

  it.each([
    ['ab', undefined],
    ['abc', 'ABC'],
    ['Welcome-1', 'WELCOME-1'],
  ])('invitation %j is sent as %j', (typed, sent) => {
    expect(invitationToSend(typed)).toBe(sent);
  });

  it('sends a typed code trimmed and upper-cased', () => {
    expect(codeToSend('  7kq2zp \n')).toBe('7KQ2ZP');
  });
});

const answered = (status: number, data: unknown) => new ApiError('failed', status, data);
const noAnswer = new ApiError('network down');
const last: FailureMessage = { text: 'the previous message' };

describe('failure messages', () => {
  it.each<[string, () => FailureMessage, FailureMessage]>([
    // login, send code by e-mail: first matching rule wins
    ['e-mail unknown', () => loginSendCodeFailure('email', answered(400, { non_field_errors: ['x'] }), last), { key: 'login.error.there_are_no_users_with_that_e_mail_address' }],
    ['e-mail 500 with non_field_errors', () => loginSendCodeFailure('email', answered(500, { non_field_errors: ['x'] }), last), { key: 'login.error.there_are_no_users_with_that_e_mail_address' }],
    ['e-mail 500', () => loginSendCodeFailure('email', answered(500, {}), last), LOGIN_INTERNAL_ERROR],
    ['e-mail field text', () => loginSendCodeFailure('email', answered(400, { email: ['Enter a valid email address.'] }), last), { text: 'Enter a valid email address.' }],
    ['e-mail, nothing known', () => loginSendCodeFailure('email', answered(400, { detail: 'x' }), last), last],
    // login, send code by phone: every match replaces the message, the last one wins
    ['phone unknown', () => loginSendCodeFailure('phone', answered(400, { non_field_errors: ['x'] }), last), { key: 'login.error.there_are_no_users_with_that_phone_number' }],
    ['phone 500 after non_field_errors', () => loginSendCodeFailure('phone', answered(500, { non_field_errors: ['x'] }), last), LOGIN_INTERNAL_ERROR],
    ['phone field text last', () => loginSendCodeFailure('phone', answered(500, { non_field_errors: ['x'], phone: ['Bad number'] }), last), { text: 'Bad number' }],
    // login confirm
    ['confirm wrong code', () => loginConfirmFailure(answered(400, { non_field_errors: ['x'] }), last), { key: 'login.error.incorrect_validation_code' }],
    ['confirm 500 wins', () => loginConfirmFailure(answered(500, { non_field_errors: ['x'] }), last), LOGIN_INTERNAL_ERROR],
    // registration, send code
    ['register 500', () => registerSendCodeFailure(answered(500, { email: ['x'] }), last), { key: 'register.error.internal_server_error_please_try_again_later' }],
    ['register e-mail text', () => registerSendCodeFailure(answered(400, { email: ['Taken'], non_field_errors: ['y'] }), last), { text: 'Taken' }],
    ['register first non-field text', () => registerSendCodeFailure(answered(400, { non_field_errors: ['Name taken', 'z'] }), last), { text: 'Name taken' }],
    // registration resend and confirm
    ['resend 500', () => registerResendFailure(answered(500, {}), last), { key: 'register.error.internal_server_error_please_try_again_later' }],
    ['resend body not valid', () => registerResendFailure(answered(400, { ERR_CODE: 'BODY_NOT_VALID' }), last), { key: 'register.error.invalid_code_please_try_again' }],
    ['confirm body not valid', () => registerConfirmFailure(answered(400, { ERR_CODE: 'BODY_NOT_VALID', detail: 'x' }), last), { key: 'register.error.invalid_code_please_try_again' }],
    ['confirm wrong code', () => registerConfirmFailure(answered(400, { non_field_errors: ['x'] }), last), { key: 'register.error.incorrect_validation_code' }],
    ['confirm 500', () => registerConfirmFailure(answered(500, null), last), { key: 'register.error.internal_server_error_please_try_again_later' }],
  ])('%s', (_name, run, expected) => {
    expect(run()).toEqual(expected);
  });

  it.each([
    ['login send', () => loginSendCodeFailure('email', noAnswer, last)],
    ['login confirm', () => loginConfirmFailure(noAnswer, last)],
    ['register send', () => registerSendCodeFailure(new TypeError('boom'), last)],
    ['register confirm', () => registerConfirmFailure(noAnswer, last)],
  ])('%s without an answer shows the last message', (_name, run) => {
    expect(run()).toBe(last);
  });
});
