/**
 * One open conversation: the chat record and its content key, the whole history decrypted with
 * one unwrap, participants, the unread count, the live `messages` channel and read reporting.
 * The list is written to the cache after every change, so the chat list and the next visit
 * see what this screen saw.
 */
import { computed, onScopeDispose, ref, shallowRef, triggerRef } from 'vue';
import { sleep } from '@/core/api/clients';
import { log } from '@/core/log';
import { storedAccount, storedChats, storedSettings } from '@/core/storage';
import { AUTH_SUCCESSFUL, openMessagesChannel, parseRecordFrame, type Channel } from '@/core/realtime';
import { contentKeyFromSpecificKey, decryptContent, encryptContent, hasSpecificKey, ContentKeyUnavailableError } from '@/identity/crypto/content';
import type { ContentKey } from '@/identity/crypto/types';
import { chatKey, isMember } from '@/messaging/chats/chatList';
import type { ChatRecord } from '@/messaging/chats/chats.api';
import { useChatRecord } from '@/messaging/chats/useChatRecord';
import {
  api_bookmarkMessage,
  api_deleteMessage,
  api_getMessage,
  api_getMessages,
  api_reportLastRead,
  api_unbookmarkMessage,
  api_updateMessage,
  type MessageContent,
  type MessageRecord,
} from './messages.api';
import { api_deleteChatNotifications } from '@/messaging/notifications/notifications.api';
import { handleDeleteLocalAttachmentsMessage, resumeUploads, type MessageCompletion } from '@/messaging/uploads/useUploadAllTypeFiles';
import { applyFrame, caughtUpList, ReadReporter, sameMessageId, type FrameEffect } from './messageView';

/**
 * How long the history waits for the live channel to confirm its subscription. Past it the
 * history is read anyway, and read once more when the confirmation comes.
 */
export const LIVE_CONFIRMATION_WAIT_MS = 2000;

/** Steps of the opening progress bar. */
export const OPENING_STEPS = [0.1, 0.35, 0.6, 0.85, 1] as const;

export interface ConversationEvents {
  /** A live frame changed the list (or asks the screen to leave). */
  frame?(effect: FrameEffect, message: MessageRecord): void;
}

export function useConversation(chatId: string, events: ConversationEvents = {}) {
  const requests = new AbortController();
  const chatState = useChatRecord(chatId);
  // Shared with the record loader, which leaves the user out of the call participants.
  const username = chatState.username;
  const chat = computed<ChatRecord | undefined>(() => chatState.record.value.value);
  const member = computed(() => !!chat.value && isMember(chat.value));
  const contentKey = shallowRef<ContentKey | null>(null);
  /** An encrypted chat whose key this device cannot unwrap: shown as it arrives, never written to. */
  const keyUnavailable = computed(() => !!chat.value && hasSpecificKey(chat.value) && !contentKey.value);
  const messages = shallowRef<MessageRecord[]>([]);
  const unread = ref(0);
  const progress = ref(0);
  const messagesLoaded = ref(false);
  const background = ref('');
  const previewsEnabled = ref(false);
  let channel: Channel | undefined;
  let channelStarting: Promise<void> | undefined;
  let stopped = false;
  // Live frames and catch-ups run one after another, and only once the first history is shown.
  let showHistory!: () => void;
  let liveWork = new Promise<void>((resolve) => (showHistory = resolve));
  // The history was asked for before the channel's current subscription was confirmed: messages
  // posted in between reached neither, so a confirmation then reads the history again.
  let historyRequested = false;
  let confirmSubscription!: () => void;
  const subscriptionConfirmed = new Promise<void>((resolve) => (confirmSubscription = resolve));

  const reporter = new ReadReporter(
    (messageId) => api_reportLastRead(chatId, messageId, requests.signal),
    () => member.value,
  );

  async function deriveKey(record: ChatRecord | undefined): Promise<void> {
    contentKey.value = record && hasSpecificKey(record) ? await contentKeyFromSpecificKey(record.specific_key) : null;
  }

  async function decrypted<C>(content: C): Promise<C> {
    return (await decryptContent(content, contentKey.value)) as C;
  }

  /** Content as it must travel into this chat; refuses when the chat's key is not on this device. */
  async function sealed(content: MessageContent): Promise<unknown> {
    if (!chat.value || !hasSpecificKey(chat.value)) return content;
    if (!contentKey.value) throw new ContentKeyUnavailableError(chatId);
    return encryptContent(content, contentKey.value);
  }

  async function cacheMessages(): Promise<void> {
    await storedChats.set(chatKey(chatId, '_messages'), messages.value);
  }

  function changed(): void {
    triggerRef(messages);
  }

  /** The whole history, decrypted; undefined when the service gave no answer. */
  async function fetchHistory(): Promise<{ list: MessageRecord[]; unread: number } | undefined> {
    historyRequested = true;
    const answer = await api_getMessages(chatId, requests.signal);
    if (!answer) return undefined;
    const list = answer.data.data ?? [];
    for (const message of list) message.content = await decrypted(message.content ?? {});
    return { list, unread: Number(answer.data.unread) || 0 };
  }

  async function loadMessages(): Promise<void> {
    messages.value = [];
    const history = await fetchHistory();
    if (!history) return;
    messages.value = history.list;
    unread.value = history.unread;
    messagesLoaded.value = true;
    await cacheMessages();
    await storedChats.set(chatKey(chatId, '_unread_messages_count'), unread.value);
  }

  async function clearNotifications(): Promise<void> {
    await api_deleteChatNotifications(chatId, requests.signal).catch((error: unknown) => log(error, 'Chat - clearing notifications failed:'));
  }

  /** Opening in order, with the progress bar. Uses the cached chat record and participants. */
  async function open(): Promise<void> {
    progress.value = OPENING_STEPS[0];
    // The channel first: what is posted once it listens arrives on it, what came before is in the history.
    const listening = startLive().then(() => subscriptionConfirmed);
    const [name, storedBackground, preview] = await Promise.all([
      storedAccount.get<string>('stored_account_username'),
      storedChats.get<string>(chatKey(chatId, '_background')),
      storedSettings.get<boolean>('stored_settings_enable_preview'),
    ]);
    username.value = name ?? '';
    background.value = storedBackground ?? '';
    previewsEnabled.value = preview === true;
    const cached = (await storedChats.get(chatKey(chatId, '_info'))) !== undefined;
    await chatState.record.load('none');
    await deriveKey(chat.value);
    progress.value = OPENING_STEPS[1];
    await Promise.race([listening, sleep(LIVE_CONFIRMATION_WAIT_MS)]);
    // The cached record paints at once, but its read position is that of the last visit: the record
    // is fetched again beside the history, so the divider and the scroll follow the current one.
    const refreshed = cached ? chatState.record.load('full') : Promise.resolve();
    try {
      await loadMessages();
    } finally {
      showHistory();
    }
    await refreshed;
    progress.value = OPENING_STEPS[2];
    await chatState.participants.load('none');
    progress.value = OPENING_STEPS[3];
    await clearNotifications();
    progress.value = OPENING_STEPS[4];
    resumeOwnUploads();
  }

  /** Pull-to-refresh and after membership changes: everything from the service again. */
  async function reloadFull(): Promise<void> {
    await chatState.record.load('full');
    await deriveKey(chat.value);
    await loadMessages();
    await chatState.participants.load('full');
    await clearNotifications();
  }

  async function refetchChat(): Promise<void> {
    await chatState.record.load('full');
    await deriveKey(chat.value);
    await chatState.participants.load('full');
  }

  async function handleFrame(data: unknown): Promise<void> {
    const frame = parseRecordFrame<MessageRecord>(data);
    if (!frame || String(frame.chat) !== chatId) return;
    frame.content = await decrypted(frame.content ?? {});
    const effect = applyFrame(messages.value, frame, chatId);
    if (effect.kind === 'replaced' || effect.kind === 'appended') {
      changed();
      await cacheMessages();
    } else if (effect.kind === 'refetchChat') {
      await refetchChat();
    }
    events.frame?.(effect, frame);
  }

  function afterHistory(work: () => Promise<void>): void {
    liveWork = liveWork.then(work).catch((error: unknown) => log(error, 'Chat - live message error:'));
  }

  /** The history again after the channel was away: what was missed comes in, nothing shown is lost. */
  async function catchUp(): Promise<void> {
    const history = await fetchHistory();
    if (!history) return;
    messages.value = caughtUpList(messages.value, history.list);
    await cacheMessages();
  }

  /** Each (re)confirmed subscription; after a gap the history is read once more. */
  function subscribed(): void {
    confirmSubscription();
    if (historyRequested) afterHistory(catchUp);
  }

  /** Opens the live channel once; frames are handled one after another, in arrival order. */
  function startLive(): Promise<void> {
    channelStarting ??= (async () => {
      if (stopped) return;
      const opened = await openMessagesChannel().catch((error: unknown) => {
        log(error, 'Chat - opening the live channel failed:');
        return undefined;
      });
      if (stopped) {
        opened?.close();
        return;
      }
      channel = opened;
      if (!channel) {
        confirmSubscription();
        return;
      }
      channel.onmessage = (event: MessageEvent) => {
        if (event.data === AUTH_SUCCESSFUL) subscribed();
        else afterHistory(() => handleFrame(event.data));
      };
    })();
    return channelStarting;
  }

  function stop(): void {
    stopped = true;
    channel?.close();
    channel = undefined;
    reporter.reset();
    unread.value = 0;
    requests.abort();
  }
  onScopeDispose(stop);

  /** Adds a message this user just posted (already decrypted), unless the channel was faster. */
  async function addOwn(record: MessageRecord): Promise<void> {
    const effect = applyFrame(messages.value, record, chatId);
    if (effect.kind === 'ignored' && !messages.value.some((message) => sameMessageId(message.message_id, record.message_id))) {
      messages.value.push(record);
    }
    changed();
    await cacheMessages();
  }

  /** Replaces a shown message by its newer record. */
  async function replace(record: MessageRecord): Promise<void> {
    const index = messages.value.findIndex((message) => sameMessageId(message.message_id, record.message_id));
    if (index >= 0) messages.value[index] = record;
    changed();
    await cacheMessages();
  }

  /** Reads one message again (a poll it announces changed) and shows that. */
  async function refreshMessage(message: MessageRecord): Promise<void> {
    const answer = await api_getMessage(chatId, message.message_id, requests.signal);
    if (!answer) return;
    await replace({ ...answer.data, content: await decrypted(answer.data.content ?? {}) });
  }

  /** How an upload completes one of this chat's messages. */
  const completion: MessageCompletion = {
    chatId,
    update: async (message, content, galleryList) => {
      const answer = await api_updateMessage(chatId, message.message_id, await sealed(content), { not_update: true, gallery_list: galleryList });
      if (!answer) return undefined;
      return { ...answer.data, content: await decrypted(answer.data.content ?? content) };
    },
    replace: (message) => replace(message),
  };

  /** Own items left uploading by an earlier visit go on where they stopped. */
  function resumeOwnUploads(): void {
    for (const message of messages.value) {
      if (message.author !== username.value) continue;
      void resumeUploads(message, username.value, completion).catch((error: unknown) => log(error, 'Chat - resuming an upload failed:'));
    }
  }

  async function deleteMessage(message: MessageRecord): Promise<void> {
    await cacheMessages();
    if (!(await api_deleteMessage(chatId, message.message_id, requests.signal))) return;
    await handleDeleteLocalAttachmentsMessage(message.message_id);
    message.content = {};
    message.is_deleted = true;
    changed();
    await cacheMessages();
  }

  async function setBookmarked(message: MessageRecord, bookmarked: boolean): Promise<void> {
    const call = bookmarked ? api_bookmarkMessage : api_unbookmarkMessage;
    if (!(await call(chatId, message.message_id, requests.signal))) return;
    message.is_bookmarked = bookmarked;
    changed();
    await cacheMessages();
  }

  return {
    chatId,
    username,
    chat,
    member,
    participants: chatState.participants.items,
    callParticipants: chatState.callParticipants,
    patchChat: chatState.patch,
    contentKey,
    keyUnavailable,
    messages,
    unread,
    progress,
    messagesLoaded,
    background,
    previewsEnabled,
    reporter,
    signal: requests.signal,
    open,
    reloadFull,
    stop,
    handleFrame,
    decrypted,
    sealed,
    addOwn,
    replace,
    refreshMessage,
    deleteMessage,
    setBookmarked,
    cacheMessages,
    completion,
  };
}

export type Conversation = ReturnType<typeof useConversation>;
