/** The service's plain-text control frames and the parsing every consumer shares. */

export const AUTH_SUCCESSFUL = 'Authentication successful.';
export const TOKEN_INVALID = 'Token is invalid or expired.';
export const NOTHING_TO_REPORT = '[]';

export const CONTROL_TEXTS: readonly string[] = [AUTH_SUCCESSFUL, TOKEN_INVALID, NOTHING_TO_REPORT];

export function isControlText(frame: unknown): boolean {
  return typeof frame === 'string' && CONTROL_TEXTS.includes(frame);
}

/**
 * A frame's JSON value for consumers that ignore all three control texts (counters, call, the
 * new-post and new-item channels). Undefined for control texts and for frames that are not JSON.
 */
export function parseDataFrame(frame: unknown): unknown {
  if (typeof frame !== 'string' || isControlText(frame)) return undefined;
  try {
    return JSON.parse(frame) as unknown;
  } catch {
    return undefined;
  }
}

/**
 * A frame's JSON object for the message and comment consumers: they skip only the success text;
 * "[]" carries nothing and the invalid-token text is not JSON, so both are dropped too.
 */
export function parseRecordFrame<T extends object = Record<string, unknown>>(frame: unknown): T | undefined {
  if (typeof frame !== 'string' || frame === AUTH_SUCCESSFUL) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(frame);
  } catch {
    return undefined;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return undefined;
  return value as T;
}

/** A counters frame asks for a refresh when it is JSON other than null, false, 0 or "". */
export function isCountersSignal(frame: unknown): boolean {
  const value = parseDataFrame(frame);
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== '';
}
