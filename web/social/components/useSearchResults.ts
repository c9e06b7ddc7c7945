/**
 * The results of a service search screen: searched 500 ms after the last input, cleared on every
 * input, and known to be answered only once the service answered the latest term.
 */
import { ref, shallowRef, type Ref, type ShallowRef } from 'vue';
import { useDebouncedSearch } from '@/ui/search';

export interface SearchResults<T> {
  search: ReturnType<typeof useDebouncedSearch>;
  results: ShallowRef<T[]>;
  answered: Ref<boolean>;
}

export function useSearchResults<T>(fetchResults: (term: string, signal: AbortSignal) => Promise<T[] | undefined>): SearchResults<T> {
  const results = shallowRef<T[]>([]);
  const answered = ref(false);
  const search = useDebouncedSearch(
    async (term, signal) => {
      const found = await fetchResults(term, signal);
      if (!found) return;
      results.value = found;
      answered.value = true;
    },
    () => {
      results.value = [];
      answered.value = false;
    },
  );
  return { search, results, answered };
}
