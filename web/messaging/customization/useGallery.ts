/** A chat's gallery: one cached, day-grouped value per kind of file. */
import { useCachedValue, type CachedValue } from '@/core/lists/useCachedList';
import { storedChats } from '@/core/storage';
import { chatKey } from '@/messaging/chats/chatList';
import { api_getChatGallery, type GalleryKind } from './customization.api';
import { groupByDay, type GalleryDays } from './gallery';

export type GalleryTab = 'images' | 'videos' | 'audios' | 'files';
const KIND: Record<GalleryTab, GalleryKind> = { images: 'image', videos: 'video', audios: 'audio', files: 'file' };

const isDays = (stored: unknown): stored is GalleryDays =>
  typeof stored === 'object' && stored !== null && !Array.isArray(stored) && Object.values(stored).every(Array.isArray);

export function useGallery(chatId: string): Record<GalleryTab, CachedValue<GalleryDays>> {
  const one = (tab: GalleryTab) =>
    useCachedValue<GalleryDays>(
      storedChats,
      chatKey(chatId, `_gallery_${tab}`),
      async (signal) => {
        const answer = await api_getChatGallery(chatId, KIND[tab], signal);
        return answer && groupByDay(answer.data);
      },
      {},
      isDays,
    );
  return { images: one('images'), videos: one('videos'), audios: one('audios'), files: one('files') };
}
