/**
 * The diagnostic log. Production builds write nothing. Test builds write when the document is
 * served from the local machine or while debug mode is on; every entry is numbered and handed to
 * the listeners (the in-app debug console).
 */
import { isProductionBuild } from '@/core/api/flavour';

type LogListener = (entry: string) => void;

let debugMode = false;
let counter = 0;
const listeners = new Set<LogListener>();

const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]', '::1']);

export function setDebugMode(on: boolean): void {
  debugMode = on;
}

export function isDebugMode(): boolean {
  return debugMode;
}

/** Subscribes to log entries; returns the function that unsubscribes. */
export function onLogEntry(listener: LogListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function servedLocally(): boolean {
  try {
    return typeof location !== 'undefined' && LOCAL_HOSTS.has(location.hostname);
  } catch {
    return false;
  }
}

/** True when a call of `log` would write anything right now. */
export function isLogEnabled(): boolean {
  if (isProductionBuild()) return false;
  return debugMode || servedLocally();
}

function describe(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (value === undefined) return 'undefined';
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/**
 * Writes one entry: `label` names the module and operation, `value` is what is reported.
 * With only a value, the value is the entry's text.
 */
export function log(value: unknown, label?: string): void {
  if (!isLogEnabled()) return;
  counter += 1;
  const prefix = `[Log ID: ${counter}] - `;
  if (label !== undefined) {
    console.log(prefix + label, value);
  } else {
    console.log(prefix, value);
  }
  if (listeners.size === 0) return;
  const text =
    label !== undefined
      ? `${prefix}${label}${/\s$/.test(label) ? '' : ' '}${describe(value)}`
      : prefix + describe(value);
  for (const listener of listeners) {
    try {
      listener(text);
    } catch {
      // A broken listener must not break the code that logs.
    }
  }
}
