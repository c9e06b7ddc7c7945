/** The background images the user owns, cached for every chat's customisation. */
import { useCachedList } from '@/core/lists/useCachedList';
import { storedMarket } from '@/core/storage';
import { api_getOwnedBackgrounds, type OwnedProduct } from './customization.api';

export const OWNED_BACKGROUNDS_KEY = 'stored_market_digital_owned_backgrounds';

export function useOwnedBackgrounds() {
  return useCachedList<OwnedProduct>(storedMarket, OWNED_BACKGROUNDS_KEY, async (signal) => {
    const answer = await api_getOwnedBackgrounds(signal);
    // Products without a file cannot be shown as a background.
    return answer?.data.data.filter((product) => typeof product.files?.file === 'string' && product.files.file !== '');
  });
}
