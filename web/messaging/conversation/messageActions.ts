/**
 * What the items of a message's menu do. The conversation and the in-chat search share them;
 * each says how its list follows (the search runs again, the conversation updates in place).
 */
import { modalController } from '@ionic/vue';
import { confirmAction } from '@/core/dialogs';
import { t } from '@/core/i18n';
import { openMenu, type MenuItem } from '@/ui/menus';
import { shareLink } from '@/ui/share';
import { openReportContent } from '@/messaging/reports/reportContent';
import { downloadMedia } from '@/messaging/media/download';
import { deletePoll, editPollOptions, viewPollResults } from '@/messaging/polls/pollActions';
import { manageReactions } from '@/messaging/reactions/messageReactions';
import EditHistorySheet from './components/EditHistorySheet.vue';
import ForwardSheet from './components/ForwardSheet.vue';
import TagsSheet from './components/TagsSheet.vue';
import { api_getMessageHistory, type MessageContent, type MessageRecord } from './messages.api';
import { messageMenuItems, plainText, type MessageMenuContext, type MessageMenuItem } from './messageView';

export const MESSAGE_MENU_KEYS: Record<MessageMenuItem, string> = {
  forward: 'chat.chat.forward',
  manageReactions: 'chat.chat.manage_reactions',
  copy: 'chat.chat.copy_message',
  quote: 'chat.chat.quote_message',
  reply: 'chat.chat.reply_to_user',
  share: 'chat.chat.share_message',
  manageTags: 'chat.chat.manage_tags',
  addBookmark: 'chat.chat.add_to_bookmarks',
  removeBookmark: 'chat.chat.remove_from_bookmarks',
  saveMedia: 'chat.chat.save_media_to_gallery',
  history: 'chat.chat.view_message_history',
  edit: 'chat.chat.edit_message',
  delete: 'chat.chat.delete_message',
  report: 'chat.chat.report_message',
  deletePoll: 'chat.chat.delete_poll',
  editPollOptions: 'chat.chat.edit_poll_options',
  viewPollResults: 'chat.chat.view_poll_results',
};

/** What a screen does for the items whose effect depends on it. */
export interface MessageActionHandlers {
  quote?(message: MessageRecord): unknown;
  reply?(message: MessageRecord): unknown;
  edit?(message: MessageRecord): unknown;
  delete(message: MessageRecord): Promise<void>;
  setBookmarked(message: MessageRecord, bookmarked: boolean): Promise<void>;
  decrypt(content: MessageContent): Promise<MessageContent>;
  /** Reads the message again from the service (a poll changed). */
  refresh?(message: MessageRecord): Promise<void>;
  /** Opens a user's profile (voters in poll results). */
  profile?(username: string): unknown;
  /** After an item changed something the screen shows. */
  changed?(): unknown;
}

export function confirmDeleteMessage(): Promise<boolean> {
  return confirmAction(t('chat.chat.are_you_sure_you_want_to_delete_this_message'), t('chat.chat.confirm'));
}

async function presentSheet(component: unknown, componentProps: Record<string, unknown>, cssClass: string): Promise<unknown> {
  const modal = await modalController.create({ component: component as never, componentProps, cssClass });
  await modal.present();
  return (await modal.onDidDismiss()).data;
}

export async function showEditHistory(chatId: string, message: MessageRecord, decrypt: MessageActionHandlers['decrypt']): Promise<void> {
  const answer = await api_getMessageHistory(chatId, message.message_id);
  if (!answer) return;
  const entries = [];
  for (const entry of answer.data) entries.push({ ...entry, previous_content: await decrypt(entry.previous_content ?? {}) });
  await presentSheet(EditHistorySheet, { entries }, 'edit-history-sheet');
}

export async function forwardMessage(message: MessageRecord, chatName: string): Promise<void> {
  await presentSheet(ForwardSheet, { item: { chat: { ...message, chat_name: chatName } } }, 'forward-sheet-modal');
}

async function saveMedia(message: MessageRecord): Promise<void> {
  for (const item of message.content.media ?? []) if (item.url) await downloadMedia(item.url);
}

/** Opens "Actions for the message" and runs the chosen item. */
export async function openMessageMenu(
  message: MessageRecord,
  chat: { chatId: string; chatName: string } & MessageMenuContext,
  handlers: MessageActionHandlers,
): Promise<void> {
  const effects: Record<MessageMenuItem, () => unknown> = {
    forward: () => forwardMessage(message, chat.chatName),
    manageReactions: () => manageReactions(chat.chatId, message),
    copy: () => navigator.clipboard?.writeText(plainText(message.content.text)),
    quote: () => handlers.quote?.(message),
    reply: () => handlers.reply?.(message),
    share: () => shareLink({ title: t('chat.chat.checkout_message_in_chat'), text: t('chat.chat.join_chat_in_quorbit_app'), path: `/chat/${message.chat}/message/${message.message_id}` }),
    manageTags: () => presentSheet(TagsSheet, { messageId: message.message_id }, 'tags-sheet-modal'),
    addBookmark: () => handlers.setBookmarked(message, true),
    removeBookmark: () => handlers.setBookmarked(message, false),
    saveMedia: () => saveMedia(message),
    history: () => showEditHistory(chat.chatId, message, handlers.decrypt),
    edit: () => handlers.edit?.(message),
    delete: async () => {
      if (await confirmDeleteMessage()) await handlers.delete(message);
    },
    report: () => openReportContent(message as unknown as Record<string, unknown>),
    deletePoll: async () => {
      if (message.poll && (await deletePoll(message.poll.poll_id))) await handlers.refresh?.(message);
    },
    editPollOptions: () => message.poll && editPollOptions(message.poll, () => handlers.refresh?.(message)),
    viewPollResults: () => message.poll && viewPollResults(message.poll.poll_id, t('chat.chat.make_it_anonymous'), (name) => handlers.profile?.(name)),
  };
  const items: MenuItem[] = messageMenuItems(message, chat).map((item) => ({
    text: t(MESSAGE_MENU_KEYS[item]),
    cssClass: `message-menu__${item}`,
    destructive: item === 'delete' || item === 'deletePoll',
    run: async () => {
      await effects[item]();
      handlers.changed?.();
    },
  }));
  await openMenu(t('chat.chat.actions_for_the_message'), items);
}
