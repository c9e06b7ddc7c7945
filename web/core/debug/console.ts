/**
 * The in-app debug console's entries: every diagnostic log entry while the console is listening,
 * emptied before every navigation.
 */
import { ref } from 'vue';
import { onLogEntry } from '@/core/log';

export const debugEntries = ref<string[]>([]);

/** Most entries kept; the oldest go first so a long session cannot exhaust memory. */
export const MAX_DEBUG_ENTRIES = 2000;

let unsubscribe: (() => void) | undefined;

export function startDebugConsole(): void {
  if (unsubscribe) return;
  unsubscribe = onLogEntry((entry) => {
    const entries = debugEntries.value;
    entries.push(entry);
    if (entries.length > MAX_DEBUG_ENTRIES) entries.splice(0, entries.length - MAX_DEBUG_ENTRIES);
  });
}

export function stopDebugConsole(): void {
  unsubscribe?.();
  unsubscribe = undefined;
}

export function clearDebugConsole(): void {
  debugEntries.value = [];
}
