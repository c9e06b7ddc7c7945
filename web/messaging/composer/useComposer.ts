/**
 * The composer's state and its two ways out: sending a new message and saving an edit. Both go
 * through the message checker's gate and the conversation's sealing, so nothing plain reaches an
 * encrypted chat and nothing the checker denied (or could not judge) is sent.
 */
import { computed, onScopeDispose, reactive, ref } from 'vue';
import { toastController } from '@ionic/vue';
import { log } from '@/core/log';
import { t } from '@/core/i18n';
import { storedChats } from '@/core/storage';
import { chatKey } from '@/messaging/chats/chatList';
import { checkMessage, type CheckVerdict } from '@/messaging/checker';
import type { Conversation } from '@/messaging/conversation/useConversation';
import {
  api_addMessageHistory,
  api_createMessage,
  api_getAuthorNames,
  api_updateMessage,
  type MessageRecord,
} from '@/messaging/conversation/messages.api';
import { handleCreateAttachmentsFiles, handleUploadingFilesMessage, removeAttachment, saveMedia } from '@/messaging/uploads/useUploadAllTypeFiles';
import type { Attachment } from '@/messaging/uploads/attachments';
import { startRecording, type Recording } from '@/messaging/uploads/voiceRecorder';
import {
  editedContent,
  isBlank,
  newMessageContent,
  quoteStateOf,
  quotedDisplayName,
  recordingFileName,
  replyText,
  withoutNewlines,
  type QuoteState,
} from './composerContent';

const EMPTY_TOAST_MS = 5000;

export type ComposerMode = 'text' | 'audio';

/** What the composer asks of its screen; the editor follows `state.text` by itself. */
export interface ComposerView {
  focus(): void;
  scrollToBottom(afterMs: number): void;
}

export function useComposer(conversation: Conversation, view: ComposerView, judge: (text: string) => Promise<CheckVerdict> = checkMessage) {
  const state = reactive({
    text: '',
    mode: 'text' as ComposerMode,
    isNewMessage: true,
    quote: null as QuoteState | null,
    attachments: [] as Attachment[],
    /** The stopped voice recording, waiting to be sent. */
    recording: null as File | null,
    recordingActive: false,
    seconds: 0,
    pollId: null as string | number | null,
    moderation: 'allow' as CheckVerdict,
    denied: false,
    sending: false,
    expanded: false,
    formatting: false,
    emojiOpen: false,
  });
  /** The text the current verdict is about; a verdict for an older text gates nothing. */
  const judgedText = ref('');
  let judgement = 0;

  const hasContent = computed(() => !isBlank(state.text) || state.attachments.length > 0 || !!state.recording);
  let recorder: Recording | null = null;
  let timer: ReturnType<typeof setInterval> | undefined;
  const mayPost = computed(() => state.moderation === 'allow' && judgedText.value === state.text && !state.denied);

  async function judgeText(text: string): Promise<void> {
    const mine = ++judgement;
    let verdict: CheckVerdict;
    try {
      verdict = await judge(text);
    } catch (error) {
      // A checker that cannot answer never lets a text through.
      log(error, 'Composer - the message checker failed:');
      verdict = 'deny';
    }
    if (mine !== judgement) return;
    state.moderation = verdict;
    state.denied = verdict === 'deny';
    judgedText.value = text;
    log(verdict, 'Composer - moderation status:');
  }

  /** Every change of the editor's text. */
  function input(html: string): void {
    const text = withoutNewlines(html);
    state.text = text;
    state.denied = false;
    if (!isBlank(text)) state.mode = 'text';
    void judgeText(text);
  }

  function setText(html: string): void {
    input(html);
  }

  async function toastEmpty(): Promise<void> {
    const toast = await toastController.create({ message: t('chat.chat.your_message_cannot_be_empty'), duration: EMPTY_TOAST_MS, position: 'bottom', cssClass: 'composer-empty-toast' });
    await toast.present();
  }

  function reset(): void {
    state.quote = null;
    state.sending = false;
    state.expanded = false;
    state.formatting = false;
    state.mode = 'text';
    stopTimer();
    state.seconds = 0;
    state.recording = null;
    state.emojiOpen = false;
    state.pollId = null;
    state.attachments = [];
    state.isNewMessage = true;
    setText('');
    view.focus();
    view.scrollToBottom(500);
  }

  /** Sends a new message; true when one was posted. */
  async function send(): Promise<boolean> {
    if (state.sending) return false;
    state.sending = true;
    let posted = false;
    try {
      if (isBlank(state.text) && !state.attachments.length && !state.recording && state.pollId === null) {
        await toastEmpty();
        return false;
      }
      const recordingUrl = state.recording ? await saveMedia(state.recording) : null;
      const attachments = [...state.attachments];
      const content = newMessageContent({ text: state.text, quote: state.quote, recordingUrl, attachments, pollId: state.pollId });
      let body: unknown;
      try {
        body = await conversation.sealed(content);
      } catch (error) {
        // The chat's key is not on this device: nothing is sent and the composer keeps its text.
        log(error, 'Composer - not sent:');
        state.sending = false;
        return false;
      }
      const answer = await api_createMessage(conversation.chatId, body, conversation.signal);
      if (answer) {
        const record = answer.data;
        record.content = await conversation.decrypted(record.content ?? {});
        await conversation.addOwn(record);
        posted = true;
        if (attachments.length) {
          void handleUploadingFilesMessage(record, conversation.username.value, attachments, conversation.completion).catch((error: unknown) =>
            log(error, 'Composer - upload stopped; it resumes when the chat opens again:'),
          );
        }
      }
    } finally {
      if (state.sending) reset();
    }
    return posted;
  }

  /**
   * Announces a poll just created: its own message, sealed like any other, leaving whatever the
   * user is writing untouched.
   */
  async function announcePoll(pollId: string | number): Promise<void> {
    const body = await conversation.sealed(newMessageContent({ text: '', pollId }));
    const answer = await api_createMessage(conversation.chatId, body, conversation.signal, pollId);
    if (!answer) return;
    const record = answer.data;
    record.content = await conversation.decrypted(record.content ?? {});
    await conversation.addOwn(record);
    view.scrollToBottom(500);
  }

  /** Enter without Shift: send or save, only while the checker allows the current text. */
  async function sendKey(): Promise<void> {
    if (!mayPost.value) return;
    await (state.isNewMessage ? send() : saveEdit());
  }

  async function startQuote(message: MessageRecord): Promise<void> {
    const quote = quoteStateOf(message);
    state.quote = quote;
    const names = await api_getAuthorNames(message.author, conversation.signal).catch(() => undefined);
    if (state.quote === quote) state.quote = { ...quote, displayName: quotedDisplayName(message.author, names?.data) };
    view.focus();
  }

  function startReply(username: string): void {
    setText(replyText(username));
    view.focus();
  }

  async function startEdit(message: MessageRecord): Promise<void> {
    await storedChats.set(chatKey(conversation.chatId, '_old_message'), message);
    state.isNewMessage = false;
    state.mode = 'text';
    setText(message.content.text ?? '');
    const content = message.content;
    if (content.quote && content.user) {
      const quoted = content.user.username.replace(/^@+/, '');
      state.quote = { ...quoteStateOf(content.quote), username: `@${quoted}`, displayName: `@${quoted}`, avatar: content.user.avatar ?? '', messageId: content.message_id ?? content.quote.message_id };
      const names = await api_getAuthorNames(quoted, conversation.signal).catch(() => undefined);
      if (state.quote) state.quote = { ...state.quote, displayName: quotedDisplayName(quoted, names?.data) };
    }
    state.attachments = (content.media ?? []).map((item, index) => ({
      id: String(item.id ?? index), type: item.type, url: item.url ?? '', chunks_list: [], file: { name: '', type: '', size: 0 },
    }));
    view.focus();
  }

  async function cancelEdit(): Promise<void> {
    state.quote = null;
    state.emojiOpen = false;
    state.recording = null;
    state.attachments = [];
    state.isNewMessage = true;
    setText('');
    await storedChats.remove(chatKey(conversation.chatId, '_old_message'));
  }

  /** Saves the edit; true when the service took it. */
  async function saveEdit(): Promise<boolean> {
    if (isBlank(state.text) && !state.attachments.length && !state.recording) {
      await toastEmpty();
      return false;
    }
    const old = await storedChats.get<MessageRecord>(chatKey(conversation.chatId, '_old_message'));
    if (!old) return false;
    const content = editedContent(old.content ?? {}, state.text, state.attachments, state.quote);
    let body: unknown;
    let previous: unknown;
    try {
      body = await conversation.sealed(content);
      previous = await conversation.sealed(old.content ?? {});
    } catch (error) {
      log(error, 'Composer - edit not saved:');
      return false;
    }
    const answer = await api_updateMessage(conversation.chatId, old.message_id, body, {}, conversation.signal);
    if (answer) {
      const shown = conversation.messages.value.find((message) => String(message.message_id) === String(old.message_id));
      const updated: MessageRecord = { ...(shown ?? old), content: (await conversation.decrypted(answer.data.content ?? content)) as MessageRecord['content'], is_edited: true };
      await conversation.replace(updated);
      await api_addMessageHistory(conversation.chatId, old.message_id, previous, conversation.signal);
    }
    await storedChats.remove(chatKey(conversation.chatId, '_old_message'));
    await conversation.cacheMessages();
    reset();
    return !!answer;
  }

  function addEmoji(character: string): void {
    setText(state.text + character);
  }

  async function addFiles(files: readonly File[]): Promise<void> {
    await handleCreateAttachmentsFiles(files, state.attachments);
  }

  async function dropAttachment(attachment: Attachment): Promise<void> {
    await removeAttachment(state.attachments, attachment);
  }

  function stopTimer(): void {
    clearInterval(timer);
    timer = undefined;
  }

  /** The microphone: records until stopped, counting seconds. */
  async function startVoice(): Promise<void> {
    state.expanded = false;
    state.mode = 'audio';
    recorder = await startRecording();
    state.recordingActive = true;
    state.seconds = 0;
    timer = setInterval(() => (state.seconds += 1), 1000);
  }

  async function stopVoice(): Promise<void> {
    if (!recorder) return;
    const data = await recorder.stop();
    recorder = null;
    state.recordingActive = false;
    stopTimer();
    state.recording = new File([data], recordingFileName(new Date()), { type: 'audio/wav' });
  }

  /** The bin (a stopped recording) and "write" (while recording): back to text without it. */
  function discardVoice(): void {
    recorder?.discard();
    recorder = null;
    state.recordingActive = false;
    state.recording = null;
    stopTimer();
    state.seconds = 0;
    state.mode = 'text';
  }

  onScopeDispose(() => {
    recorder?.discard();
    stopTimer();
  });

  return {
    state, hasContent, mayPost, input, setText, send, sendKey, announcePoll, startQuote, startReply, startEdit, cancelEdit, saveEdit, addEmoji,
    addFiles, dropAttachment, startVoice, stopVoice, discardVoice,
  };
}

export type Composer = ReturnType<typeof useComposer>;
