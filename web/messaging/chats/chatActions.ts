/**
 * What the items of a chat's context menu do. The chat list and chat search share them; each
 * screen says how its lists change afterwards.
 */
import { storedChats } from '@/core/storage';
import { confirmAction } from '@/core/dialogs';
import { t } from '@/core/i18n';
import { sendActionMessage } from '@/messaging/actions/actionMessages';
import { openReportContent } from '@/messaging/reports/reportContent';
import {
  api_addChatToFavorites,
  api_joinChat,
  api_leaveChat,
  api_markChatAsRead,
  api_muteChat,
  api_removeChatFromFavorites,
  api_unmuteChat,
  type ChatRecord,
} from './chats.api';
import { keysDroppedOnMarkAsRead, type ChatMenuHeader, type ChatMenuItem } from './chatList';

export const MENU_HEADER_KEYS: Record<ChatMenuHeader, string> = {
  saved: 'chats.chats.actions_for_the_chat_with_yourself',
  personal: 'chats.chats.actions_for_personal_chat',
  public: 'chats.chats.actions_for_the_public_chat',
  event: 'chats.chats.actions_for_the_event_chat',
};

export const MENU_ITEM_KEYS: Record<ChatMenuItem, string> = {
  jump: 'chats.chats.jump_to_chat',
  jumpToEvent: 'chats.chats.jump_to_related_event',
  markAsRead: 'chats.chats.mark_as_read',
  addToFavorites: 'chats.chats.add_to_favorites',
  removeFromFavorites: 'chats.chats.remove_from_favorites',
  mute: 'chats.chats.mute',
  unmute: 'chats.chats.unmute',
  report: 'chats.chats.report_chat',
  leave: 'chats.chats.leave',
  join: 'chats.chats.join',
  delete: 'chats.chats.delete',
};

/** How a screen's lists follow an action the service confirmed. */
export interface ChatListEffects {
  open(chat: ChatRecord): unknown;
  openEvent(chat: ChatRecord): unknown;
  openDelete(chat: ChatRecord): unknown;
  favoriteChanged(chat: ChatRecord, favorite: boolean): Promise<void>;
  mutedChanged(chat: ChatRecord, muted: boolean): Promise<void>;
  membershipChanged(chat: ChatRecord, member: boolean): Promise<void>;
  /** After "Mark as read" was confirmed by the service. */
  markedAsRead(chat: ChatRecord): Promise<void>;
}

type RecordPatch = (change: (current: ChatRecord | undefined) => ChatRecord | undefined) => Promise<void>;

/**
 * Effects for a screen that shows one chat (its details, its conversation): the user's flags
 * change in the shown record and its cache; leaving a personal chat returns to the chat list.
 */
export function singleChatEffects(
  patch: RecordPatch,
  screen: Pick<ChatListEffects, 'open' | 'openDelete' | 'markedAsRead'> & {
    leftPersonalChat(): unknown;
    membershipChanged?(chat: ChatRecord, member: boolean): Promise<void>;
  },
): ChatListEffects {
  const flagged = (flag: string, value: boolean) => (current: ChatRecord | undefined) =>
    current && { ...current, additional_data: { ...current.additional_data, [flag]: value } };
  return {
    open: screen.open,
    openEvent: () => undefined,
    openDelete: screen.openDelete,
    favoriteChanged: (_chat, favorite) => patch(flagged('is_favorite', favorite)),
    mutedChanged: (_chat, muted) => patch(flagged('is_muted', muted)),
    membershipChanged: async (current, joined) => {
      await patch(flagged('is_subscribed', joined));
      if (!joined && !current.is_public) return void screen.leftPersonalChat();
      await screen.membershipChanged?.(current, joined);
    },
    markedAsRead: screen.markedAsRead,
  };
}

/** Asks before leaving; true when the user confirmed. */
export function confirmLeaving(): Promise<boolean> {
  return confirmAction(t('chats.chats.are_you_sure_you_want_to_leave_this_chat'), t('chats.chats.confirm'));
}

/**
 * Runs one menu item. `postActions` says whether joining and leaving also post their action
 * messages (the chat list does, chat search does not).
 */
export async function runChatAction(item: ChatMenuItem, chat: ChatRecord, effects: ChatListEffects, postActions: boolean): Promise<void> {
  const id = String(chat.chat_id);
  switch (item) {
    case 'jump':
      return void effects.open(chat);
    case 'jumpToEvent':
      return void effects.openEvent(chat);
    case 'delete':
      return void effects.openDelete(chat);
    case 'report':
      return openReportContent(chat);
    case 'markAsRead':
      if (!(await api_markChatAsRead(id))) return;
      return effects.markedAsRead(chat);
    case 'addToFavorites':
    case 'removeFromFavorites': {
      const favorite = item === 'addToFavorites';
      if (!(await (favorite ? api_addChatToFavorites(id) : api_removeChatFromFavorites(id)))) return;
      return effects.favoriteChanged(chat, favorite);
    }
    case 'mute':
    case 'unmute': {
      const muted = item === 'mute';
      if (!(await (muted ? api_muteChat(id) : api_unmuteChat(id)))) return;
      return effects.mutedChanged(chat, muted);
    }
    case 'join':
      if (!(await api_joinChat(id))) return;
      await effects.membershipChanged(chat, true);
      if (postActions) await sendActionMessage(id, 'join_chat');
      return;
    case 'leave':
      if (!(await confirmLeaving())) return;
      // Posted while still a member, so the service accepts it.
      if (postActions) await sendActionMessage(id, 'left_chat');
      if (!(await api_leaveChat(id))) return;
      return effects.membershipChanged(chat, false);
  }
}

/** The list caches that hold a chat, dropped so that the next visit fetches them again. */
export async function dropListCachesOf(chat: ChatRecord): Promise<void> {
  for (const key of keysDroppedOnMarkAsRead(chat)) await storedChats.remove(key);
}
