/**
 * Notifications about messages of encrypted chats carry the message's encrypted wrapper. The inbox
 * shows the plain content, decrypted with the chat's content key; a wrapper this device cannot open
 * becomes a content without text, so that nothing of the cipher text is ever shown.
 */
import { log } from '@/core/log';
import { chatContentKey, decryptContent, isEncryptedContent } from '@/identity/crypto/content';
import type { ContentKey } from '@/identity/crypto/types';
import type { NotificationRecord, NotifiedContent } from './notifications.api';

/** The content of a notification whose wrapper could not be opened. */
export const LOCKED_CONTENT: NotifiedContent = Object.freeze({ locked: true });

export type ChatKeyLookup = (chatId: string | number) => Promise<ContentKey | null>;

/** The records with every chat message's content in the clear; the records given are left as they are. */
export async function openChatContents(records: readonly NotificationRecord[], keyOf: ChatKeyLookup = chatContentKey): Promise<NotificationRecord[]> {
  const keys = new Map<string, Promise<ContentKey | null>>();
  const keyFor = (chatId: string | number) => {
    const id = String(chatId);
    if (!keys.has(id)) keys.set(id, keyOf(chatId).catch((error: unknown) => (log(error, 'Notifications - chat key unavailable:'), null)));
    return keys.get(id)!;
  };
  return Promise.all(
    records.map(async (record) => {
      const message = record.chat_message;
      if (!message || !isEncryptedContent(message.content)) return record;
      let content = LOCKED_CONTENT;
      const key = await keyFor(message.chat_id);
      if (key) {
        try {
          const plain = await decryptContent(message.content, key);
          if (plain !== null && typeof plain === 'object') content = plain as NotifiedContent;
        } catch (error) {
          log(error, 'Notifications - decrypting a message failed:');
        }
      }
      return { ...record, chat_message: { ...message, content } };
    }),
  );
}
