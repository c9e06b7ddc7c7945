/**
 * One chat's record and participants, cache first, for the screens around a chat (details,
 * participants, edit). The call participants (everyone but the user) are kept beside them.
 */
import { computed, ref, type Ref } from 'vue';
import { storedAccount, storedChats } from '@/core/storage';
import { useCachedList, useCachedRecord, type ReloadType } from '@/core/lists/useCachedList';
import { api_getChat, api_getChatParticipants, type ChatRecord, type ParticipantRecord } from './chats.api';
import { chatKey } from './chatList';

/**
 * With safe login the service's `is_safe_mode` is not shown: the device's own last choice is,
 * or false when it has none.
 */
export async function withSafeLoginRule(fetched: ChatRecord, cached: ChatRecord | undefined): Promise<ChatRecord> {
  if ((await storedAccount.get<boolean>('stored_account_is_safe_login')) !== true) return fetched;
  return { ...fetched, is_safe_mode: cached?.is_safe_mode ?? false };
}

export function useChatRecord(chatId: string, options: { refetchEveryMs?: number; visible?: Ref<boolean> } = {}) {
  const username = ref('');
  const record = useCachedRecord<ChatRecord>(
    storedChats,
    chatKey(chatId, '_info'),
    async (signal) => {
      const answer = await api_getChat(chatId, signal);
      if (!answer) return undefined;
      return withSafeLoginRule(answer.data, await storedChats.get<ChatRecord>(chatKey(chatId, '_info')));
    },
    options,
  );
  const participants = useCachedList<ParticipantRecord>(
    storedChats,
    chatKey(chatId, '_participants'),
    async (signal) => (await api_getChatParticipants(chatId, signal))?.data,
    {
      ...options,
      derivedKeys: (items) => ({ [chatKey(chatId, '_call_participants')]: callParticipantsOf(items, username.value) }),
    },
  );
  const callParticipants = computed(() => callParticipantsOf(participants.items.value, username.value));

  async function load(type: ReloadType): Promise<void> {
    username.value = (await storedAccount.get<string>('stored_account_username')) ?? '';
    await record.load(type);
    await participants.load(type);
  }

  return { username, record, participants, callParticipants, load, patch: record.update };
}

/** Everyone in the chat but the user: whom a call from the chat rings. */
export function callParticipantsOf(participants: readonly ParticipantRecord[], username: string): string[] {
  return participants.map((participant) => participant.user).filter((user) => user !== username);
}
