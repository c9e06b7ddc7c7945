/**
 * Posting into a chat. The content is a plain content object or the encrypted content wrapper;
 * the answer is the new message record.
 */
import { generalAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';

export interface MessageRecord {
  id: number | string;
  content: unknown;
  [member: string]: unknown;
}

export const api_createMessage = (chatId: string, content: unknown, signal?: AbortSignal) =>
  request<MessageRecord>(generalAPI(signal), 'POST', `/messages/v1/message/${encodeURIComponent(chatId)}/create/`, {
    body: { content },
    signal,
  });
