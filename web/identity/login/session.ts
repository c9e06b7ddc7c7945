/**
 * The device identifier and session name that sign-in requests carry.
 */
import { deviceIdentifier, sanitizeDeviceIdentifier } from '@/core/storage';

/** The device identifier as the login screen sends it: runs of other characters become "_". */
export function loginDeviceId(): string {
  return sanitizeDeviceIdentifier(deviceIdentifier());
}

/** The device identifier as the registration screen sends it (not sanitised). */
export function registrationDeviceId(): string {
  return deviceIdentifier();
}

/** Milliseconds since the epoch, "_", the device identifier. */
export function sessionName(deviceId: string, now: number = Date.now()): string {
  return `${now}_${deviceId}`;
}
