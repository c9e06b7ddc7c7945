/**
 * Login by QR code. The new device shows a code holding "client id$device id$session name"; the
 * client id arrives on the `qr-login` channel, and so, once a signed-in device approved the code,
 * do the tokens. The signed-in device reads the code and approves it.
 */
import { AUTH_SUCCESSFUL } from '@/core/realtime';
import type { TokenSet } from '@/identity/api/auth';

export type QrFrame = { kind: 'ignore' } | { kind: 'tokens'; tokens: TokenSet } | { kind: 'clientId'; clientId: string };

/** What a frame of the QR login channel means. */
export function readQrFrame(frame: unknown): QrFrame {
  if (typeof frame !== 'string' || frame === AUTH_SUCCESSFUL || frame === '') return { kind: 'ignore' };
  if (frame.includes('refresh')) {
    try {
      const value = JSON.parse(frame) as Partial<TokenSet>;
      if (typeof value.access === 'string' && typeof value.refresh === 'string') {
        return {
          kind: 'tokens',
          tokens: { access: value.access, refresh: value.refresh, enterprise_token: String(value.enterprise_token ?? '') },
        };
      }
    } catch {
      // Not the token frame after all.
    }
    return { kind: 'ignore' };
  }
  return { kind: 'clientId', clientId: frame };
}

export function qrLoginText(clientId: string, deviceId: string, session: string): string {
  return `${clientId}$${deviceId}$${session}`;
}

/** Texts of digital-ID codes start like this (an encrypted envelope). */
export const DIGITAL_ID_PREFIX = 'U2FsdGVkX1';

export type ScannedCode =
  | { kind: 'login'; client_id: string; device_id: string; session_name: string }
  | { kind: 'digital-id'; text: string }
  | { kind: 'unknown' };

export function readScannedCode(text: string): ScannedCode {
  if (text.startsWith(DIGITAL_ID_PREFIX)) return { kind: 'digital-id', text };
  if (!text.includes('$')) return { kind: 'unknown' };
  const [clientId = '', deviceId = '', session = ''] = text.split('$');
  if (!clientId || !deviceId || !session) return { kind: 'unknown' };
  return { kind: 'login', client_id: clientId, device_id: deviceId, session_name: session };
}
