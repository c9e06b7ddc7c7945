/** A chat's statistics record, cached under the chat's `_statistics` key (the delete screen reads it too). */
import { useCachedRecord } from '@/core/lists/useCachedList';
import { storedChats } from '@/core/storage';
import { api_getChatStatistics, type ChatStatistics } from '@/messaging/chats/chats.api';
import { chatKey } from '@/messaging/chats/chatList';

export function useChatStatistics(chatId: string) {
  return useCachedRecord<ChatStatistics>(storedChats, chatKey(chatId, '_statistics'), async (signal) => (await api_getChatStatistics(chatId, signal))?.data);
}
