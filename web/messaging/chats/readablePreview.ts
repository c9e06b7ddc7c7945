/**
 * The last message of an encrypted chat, readable for the chat list: decrypted on this device with
 * the chat's key, unwrapped once per chat and key.
 */
import { contentKeyFromSpecificKey, decryptContent, hasSpecificKey, isEncryptedContent } from '@/identity/crypto/content';
import type { ContentKey } from '@/identity/crypto/types';
import type { ChatRecord, MessageContent } from './chats.api';

const keys = new Map<string, Promise<ContentKey | null>>();

function chatKeyOf(chat: ChatRecord): Promise<ContentKey | null> {
  const cacheKey = `${chat.chat_id}:${JSON.stringify(chat.specific_key)}`;
  let key = keys.get(cacheKey);
  if (!key) {
    key = contentKeyFromSpecificKey(chat.specific_key).catch(() => null);
    keys.set(cacheKey, key);
  }
  return key;
}

/** The chat with its last message decrypted; the chat itself when there is nothing to decrypt or no key. */
export async function withReadablePreview(chat: ChatRecord): Promise<ChatRecord> {
  const last = chat.additional_data?.most_recent_message;
  if (!last?.content || !isEncryptedContent(last.content) || !hasSpecificKey(chat)) return chat;
  const key = await chatKeyOf(chat);
  if (!key) return chat;
  try {
    const content = (await decryptContent(last.content, key)) as MessageContent;
    return { ...chat, additional_data: { ...chat.additional_data, most_recent_message: { ...last, content } } };
  } catch {
    return chat;
  }
}
