/**
 * What the messaging feature does at start-up: it tells the push clicks how a chat is marked
 * read, and once the window is idle it readies the chat list (its screen's code and its cached
 * lists), the screen users open most, so that opening it later paints at once.
 */
import { storedChats } from '@/core/storage';
import { setPushMarkChatReadHandler } from '@/core/push';
import { STORED_LIST_KEYS } from './chats/chatList';
import { api_markChatAsRead } from './chats/chats.api';

const IDLE_DEADLINE_MS = 3000;

function whenIdle(work: () => void): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(work, { timeout: IDLE_DEADLINE_MS });
  else setTimeout(work, IDLE_DEADLINE_MS);
}

export function registerMessaging(): void {
  setPushMarkChatReadHandler((chatId) => api_markChatAsRead(chatId));
  whenIdle(() => {
    void import('./chats/ChatsScreen.vue').catch(() => undefined);
    // Reading one key readies the whole group in memory; a failure here changes nothing.
    void storedChats.get(STORED_LIST_KEYS.personal).catch(() => undefined);
  });
}
