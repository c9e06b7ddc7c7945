/**
 * Which message a failed sign-in request shows. Each function takes the request's error and the
 * message shown last: only an answer of the service changes the message; a request that got no
 * answer (network down) shows the last message again.
 */
import { ApiError } from '@/core/api/clients';

/** A catalogue key, or a text of the service shown as it is. */
export type FailureMessage = { key: string } | { text: string };

export const LOGIN_INTERNAL_ERROR: FailureMessage = { key: 'login.error.internal_server_error_please_try_again_later' };
export const REGISTER_INTERNAL_ERROR: FailureMessage = {
  key: 'register.error.internal_server_error_please_try_again_later',
};

interface Answer {
  status: number;
  data: Record<string, unknown>;
}

function answerOf(error: unknown): Answer | undefined {
  if (!(error instanceof ApiError) || error.status === undefined) return undefined;
  const data = error.data && typeof error.data === 'object' && !Array.isArray(error.data) ? error.data : {};
  return { status: error.status, data: data as Record<string, unknown> };
}

/** A field's text: the first entry of a list of texts, or the text itself. */
function fieldText(value: unknown): string | undefined {
  const first = Array.isArray(value) ? value[0] : value;
  if (first === undefined || first === null || first === '') return undefined;
  return typeof first === 'string' ? first : JSON.stringify(first);
}

function has(data: Record<string, unknown>, field: string): boolean {
  return fieldText(data[field]) !== undefined;
}

export function loginSendCodeFailure(kind: 'email' | 'phone', error: unknown, last: FailureMessage): FailureMessage {
  const answer = answerOf(error);
  if (!answer) return last;
  const { status, data } = answer;
  if (kind === 'email') {
    if (has(data, 'non_field_errors')) return { key: 'login.error.there_are_no_users_with_that_e_mail_address' };
    if (status === 500) return LOGIN_INTERNAL_ERROR;
    if (has(data, 'email')) return { text: fieldText(data.email)! };
    return last;
  }
  // Phone: every matching rule replaces the message, so the last match wins.
  let message = last;
  if (has(data, 'non_field_errors')) message = { key: 'login.error.there_are_no_users_with_that_phone_number' };
  if (status === 500) message = LOGIN_INTERNAL_ERROR;
  if (has(data, 'phone')) message = { text: fieldText(data.phone)! };
  return message;
}

export function loginConfirmFailure(error: unknown, last: FailureMessage): FailureMessage {
  const answer = answerOf(error);
  if (!answer) return last;
  let message = last;
  if (has(answer.data, 'non_field_errors')) message = { key: 'login.error.incorrect_validation_code' };
  if (answer.status === 500) message = LOGIN_INTERNAL_ERROR;
  return message;
}

export function registerSendCodeFailure(error: unknown, last: FailureMessage): FailureMessage {
  const answer = answerOf(error);
  if (!answer) return last;
  const { status, data } = answer;
  if (status === 500) return REGISTER_INTERNAL_ERROR;
  if (has(data, 'email')) return { text: fieldText(data.email)! };
  if (has(data, 'non_field_errors')) return { text: fieldText(data.non_field_errors)! };
  return last;
}

function isBodyNotValid(data: Record<string, unknown>): boolean {
  return data.ERR_CODE === 'BODY_NOT_VALID';
}

export function registerResendFailure(error: unknown, last: FailureMessage): FailureMessage {
  const answer = answerOf(error);
  if (!answer) return last;
  let message = last;
  if (answer.status === 500) message = REGISTER_INTERNAL_ERROR;
  if (isBodyNotValid(answer.data)) message = { key: 'register.error.invalid_code_please_try_again' };
  return message;
}

export function registerConfirmFailure(error: unknown, last: FailureMessage): FailureMessage {
  const answer = answerOf(error);
  if (!answer) return last;
  let message = last;
  if (isBodyNotValid(answer.data)) message = { key: 'register.error.invalid_code_please_try_again' };
  if (has(answer.data, 'non_field_errors')) message = { key: 'register.error.incorrect_validation_code' };
  if (answer.status === 500) message = REGISTER_INTERNAL_ERROR;
  return message;
}

/** The text of a message in the current language. */
export function messageText(message: FailureMessage, t: (key: string) => string): string {
  return 'key' in message ? t(message.key) : message.text;
}
