/**
 * Search as every search screen does it: each input clears the results at once, and the search
 * runs 500 ms after the last input, only for a non-empty term. A newer input cancels the
 * request of an older one, and leaving the screen cancels everything.
 */
import { getCurrentScope, onScopeDispose, ref } from 'vue';

export const SEARCH_DEBOUNCE_MS = 500;

export function useDebouncedSearch(
  run: (term: string, signal: AbortSignal) => Promise<void>,
  clear: () => void,
  delayMs = SEARCH_DEBOUNCE_MS,
) {
  const term = ref('');
  const searching = ref(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let controller: AbortController | undefined;

  function cancel(): void {
    clearTimeout(timer);
    controller?.abort();
    controller = undefined;
  }

  /** Called on every input. */
  function input(value: string): void {
    term.value = value;
    cancel();
    clear();
    searching.value = false;
    if (value.trim() === '') return;
    timer = setTimeout(async () => {
      const own = new AbortController();
      controller = own;
      searching.value = true;
      try {
        await run(value, own.signal);
      } finally {
        if (controller === own) {
          searching.value = false;
          controller = undefined;
        }
      }
    }, delayMs);
  }

  if (getCurrentScope()) onScopeDispose(cancel);
  return { term, searching, input, cancel };
}
