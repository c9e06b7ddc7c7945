/**
 * Answering an invitation from the notifications screen. Accepting a chat invitation also posts
 * the "joined" line into the chat; the caller then removes the notification and opens the target.
 */
import { log } from '@/core/log';
import { sendActionMessage } from '@/messaging/actions/actionMessages';
import { api_acceptChatInvitation, api_rejectChatInvitation } from '@/messaging/chats/chats.api';
import {
  api_acceptBlogInvitation,
  api_acceptEventInvitation,
  api_rejectBlogInvitation,
  api_rejectEventInvitation,
} from './notifications.api';
import { targetOf, type Source } from './notificationList';

export type InvitationSource = Extract<Source, { field: 'chat_invite' | 'blog_invite' | 'event_invite' }>;

export function isInvitation(source: Source | null): source is InvitationSource {
  return source?.field === 'chat_invite' || source?.field === 'blog_invite' || source?.field === 'event_invite';
}

/**
 * Accepts the invitation; the address to open once the service confirmed it, or null when it gave
 * no answer. The "joined" line follows the acceptance: failing to post it (this device may lack
 * the chat's key) is logged and does not keep the user out of the chat just joined.
 */
export async function acceptInvitation(source: InvitationSource, signal?: AbortSignal): Promise<string | null> {
  switch (source.field) {
    case 'chat_invite': {
      const chatId = String(source.value.chat_id);
      if (!(await api_acceptChatInvitation(chatId, signal))) return null;
      try {
        await sendActionMessage(chatId, 'join_chat');
      } catch (error) {
        log(error, 'Notifications - posting join_chat failed:');
      }
      break;
    }
    case 'blog_invite':
      if (!(await api_acceptBlogInvitation(source.value.blog_id, signal))) return null;
      break;
    case 'event_invite':
      if (!(await api_acceptEventInvitation(source.value.event_id, signal))) return null;
      break;
  }
  return targetOf(source);
}

/** Rejects the invitation; true once the service confirmed it. */
export async function rejectInvitation(source: InvitationSource, signal?: AbortSignal): Promise<boolean> {
  switch (source.field) {
    case 'chat_invite':
      return !!(await api_rejectChatInvitation(String(source.value.chat_id), signal));
    case 'blog_invite':
      return !!(await api_rejectBlogInvitation(source.value.blog_id, signal));
    case 'event_invite':
      return !!(await api_rejectEventInvitation(source.value.event_id, signal));
  }
}
