/**
 * The device identifier and the device key derived from it.
 *
 * The identifier is the installation id (a version-4 UUID created once and kept in local
 * storage), the platform ("web") and the OS version read from the user-agent text, joined by "_".
 * The device key is the SHA-256 of the sanitised identifier, kept in memory as hex text for the
 * life of the document. It must never be logged, stored or shown.
 */
import { log } from '@/core/log';
import { bytesToHex, utf8Encode } from './bytes';
import { sha256 } from './cipher';
import { isDesignatedTestUser, TEST_LOGIN_ITEM } from './settings';

export const INSTALLATION_ID_ITEM = 'quorbit_installation_id';
export const PLATFORM = 'web';

const UUID_V4_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

function newUuid(): string {
  if (typeof globalThis.crypto?.randomUUID === 'function') return globalThis.crypto.randomUUID();
  const b = new Uint8Array(16);
  globalThis.crypto.getRandomValues(b);
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const h = bytesToHex(b);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** The installation id, created on first use. */
export function installationId(): string {
  const stored = localStorage.getItem(INSTALLATION_ID_ITEM);
  if (stored && UUID_V4_RE.test(stored)) return stored;
  const id = newUuid();
  localStorage.setItem(INSTALLATION_ID_ITEM, id);
  return id;
}

/** OS version from a user-agent text ("10.15.7", "13", "10.0"; for Linux the system token). */
export function osVersionFromUserAgent(userAgent: string): string {
  const patterns: RegExp[] = [
    /Android\s+([\d.]+)/,
    /(?:iPhone|CPU) OS ([\d_]+)/,
    /Mac OS X ([\d_.]+)/,
    /Windows NT ([\d.]+)/,
    /CrOS \S+ ([\d.]+)/,
  ];
  for (const re of patterns) {
    const m = re.exec(userAgent);
    if (m?.[1]) return m[1].replace(/_/g, '.');
  }
  const system = /\(([^)]*)\)/.exec(userAgent);
  return system?.[1]?.trim() || 'unknown';
}

/** Every run of characters other than letters, digits and "_" becomes one "_". */
export function sanitizeDeviceIdentifier(text: string): string {
  return text.replace(/[^A-Za-z0-9_]+/g, '_');
}

/** The device identifier as sent at registration (not sanitised). */
export function deviceIdentifier(): string {
  const ua = typeof navigator !== 'undefined' ? navigator.userAgent : '';
  return [installationId(), PLATFORM, osVersionFromUserAgent(ua)].join('_');
}

export async function deriveDeviceKey(identifier: string): Promise<string> {
  return bytesToHex(await sha256(utf8Encode(sanitizeDeviceIdentifier(identifier))));
}

let deviceKey: Promise<string> | undefined;

/**
 * The device key as 64 lower-case hex characters, computed once per document.
 * Designated test users (build setting) are keyed by the device identifier like everybody else.
 */
export function getKey(): Promise<string> {
  if (!deviceKey) {
    deviceKey = (async () => {
      try {
        if (isDesignatedTestUser(localStorage.getItem(TEST_LOGIN_ITEM))) {
          log('designated test user: the store stays keyed by the device identifier', 'secure_storage - getKey()');
        }
        return await deriveDeviceKey(deviceIdentifier());
      } catch (error) {
        log(error, 'Error getting Quorbit key');
        throw error;
      }
    })();
    // A failure is not remembered: the next use tries again.
    deviceKey.catch(() => {
      deviceKey = undefined;
    });
  }
  return deviceKey;
}

/** Forgets the key held in memory (tests, and a new device identity within one document). */
export function forgetDeviceKey(): void {
  deviceKey = undefined;
}
