/**
 * "Actions for the chat" in a conversation's header: the fixed items, then those whose
 * condition holds, in this order.
 */
import { isMember } from '@/messaging/chats/chatList';
import type { ChatRecord } from '@/messaging/chats/chats.api';

export type ConversationChatMenuItem =
  | 'search'
  | 'details'
  | 'customization'
  | 'share'
  | 'statistics'
  | 'edit'
  | 'markAsRead'
  | 'scheduleCall'
  | 'createPoll'
  | 'makeCall'
  | 'addToFavorites'
  | 'removeFromFavorites'
  | 'mute'
  | 'unmute'
  | 'report'
  | 'invite'
  | 'leave'
  | 'join';

export function chatMenuItems(chat: ChatRecord, username: string, participantCount: number): ConversationChatMenuItem[] {
  const member = isMember(chat);
  const creator = chat.creator === username;
  const rows: [ConversationChatMenuItem, boolean][] = [
    ['statistics', creator],
    ['edit', creator],
    ['markAsRead', member],
    ['scheduleCall', member && !chat.is_public && participantCount > 1],
    ['createPoll', participantCount > 2 && creator],
    ['makeCall', participantCount === 2 && !chat.is_public],
    [chat.additional_data?.is_favorite ? 'removeFromFavorites' : 'addToFavorites', true],
    [chat.additional_data?.is_muted ? 'unmute' : 'mute', member],
    ['report', chat.is_public],
    ['invite', member],
    ['leave', member],
    ['join', !member],
  ];
  return ['search', 'details', 'customization', 'share', ...rows.filter(([, shown]) => shown).map(([item]) => item)];
}
