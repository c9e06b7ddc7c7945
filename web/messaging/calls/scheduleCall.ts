/**
 * Scheduling a call from a chat hands over to event creation: the chat and its participants are
 * kept in the schedule-call store and on the device, where the event form reads them back.
 */
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { storedChats } from '@/core/storage';
import type { ParticipantRecord } from '@/messaging/chats/chats.api';

export const SCHEDULE_CALL_KEY = 'store_chats_chat_creat_schedule_call';
export const SCHEDULE_CALL_PATH = '/events/event/create/schedule_call';

export interface ScheduledCallParticipant {
  image: { base64String: string };
  username: string;
}

export interface ScheduledCall {
  chat_id: string;
  chat_participants: ScheduledCallParticipant[];
}

export function scheduledCallOf(chatId: string, participants: readonly ParticipantRecord[]): ScheduledCall {
  return {
    chat_id: chatId,
    chat_participants: participants.map((p) => ({ image: { base64String: p.user_data?.avatar ?? '' }, username: p.user })),
  };
}

export const useScheduleCallStore = defineStore('schedule_call', () => {
  const scheduled = ref<ScheduledCall | null>(null);

  async function keep(call: ScheduledCall): Promise<void> {
    scheduled.value = call;
    await storedChats.set(SCHEDULE_CALL_KEY, call);
  }

  /** What was kept, from the store or else from the device (after a reload). */
  async function read(): Promise<ScheduledCall | null> {
    scheduled.value ??= (await storedChats.get<ScheduledCall>(SCHEDULE_CALL_KEY)) ?? null;
    return scheduled.value;
  }

  async function clear(): Promise<void> {
    scheduled.value = null;
    await storedChats.remove(SCHEDULE_CALL_KEY);
  }

  return { scheduled, keep, read, clear };
});
