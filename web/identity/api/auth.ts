/**
 * Sign-in operations: one-time codes by e-mail or phone, their confirmation, registration, and the
 * approval of a QR login from a signed-in device. Bodies carry only the members that have a value.
 */
import { publicAPI, quorbitAPI } from '@/core/api/clients';
import { request, type ApiAnswer } from '@/core/api/request';

export interface VerifyAnswer {
  verify_id: string;
}

export interface TokenSet {
  access: string;
  refresh: string;
  enterprise_token: string;
}

export interface LoginConfirmBody {
  verify_id: string;
  verify_token: string;
  session_name: string;
  device_id: string;
  is_safe_login: boolean;
}

export interface RegisterBody {
  username: string;
  main_email?: string;
  main_phone?: string;
  access_code?: string;
}

export interface RegisterConfirmBody {
  verify_id: string;
  verify_token: string;
  session: string;
  device_id: string;
}

export interface QrApprovalBody {
  client_id: string;
  session_name: string;
  device_id: string;
}

/** Drops members whose value is undefined, null or empty text. */
function withValues<T extends object>(body: T): Partial<T> {
  return Object.fromEntries(
    Object.entries(body).filter(([, value]) => value !== undefined && value !== null && value !== ''),
  ) as Partial<T>;
}

export async function api_loginEmail(address: string, signal?: AbortSignal): Promise<ApiAnswer<VerifyAnswer> | undefined> {
  return request<VerifyAnswer>(publicAPI(signal), 'POST', '/auth/v1/login-email/', { body: { data: address } });
}

export async function api_loginPhone(number: string, signal?: AbortSignal): Promise<ApiAnswer<VerifyAnswer> | undefined> {
  return request<VerifyAnswer>(publicAPI(signal), 'POST', '/auth/v1/login-phone/', { body: { data: number } });
}

export async function api_loginEmailConfirm(body: LoginConfirmBody, signal?: AbortSignal) {
  return request<TokenSet>(publicAPI(signal), 'POST', '/auth/v1/login-email/confirm/', { body });
}

export async function api_loginPhoneConfirm(body: LoginConfirmBody, signal?: AbortSignal) {
  return request<TokenSet>(publicAPI(signal), 'POST', '/auth/v1/login-phone/confirm/', { body });
}

export async function api_approveQrLogin(body: QrApprovalBody, signal?: AbortSignal) {
  return request<unknown>(quorbitAPI(signal), 'POST', '/auth/v1/login-qr/', { body: withValues(body) });
}

export async function api_register(body: RegisterBody, signal?: AbortSignal) {
  return request<VerifyAnswer>(publicAPI(signal), 'POST', '/auth/v1/register/', { body: withValues(body) });
}

export async function api_registerResend(verifyId: string, signal?: AbortSignal) {
  return request<VerifyAnswer>(publicAPI(signal), 'POST', '/auth/v1/register/resend/', { body: { verify_id: verifyId } });
}

export async function api_registerConfirm(body: RegisterConfirmBody, signal?: AbortSignal) {
  return request<TokenSet>(publicAPI(signal), 'POST', '/auth/v1/register/confirm/', { body });
}
