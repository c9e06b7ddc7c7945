/**
 * The badge counters every menu and list reads, the counters channel that announces changes, and
 * the refresh that fetches the numbers.
 */
import { reactive } from 'vue';
import { log } from '@/core/log';
import { storedAccount } from '@/core/storage';
import { api_getAllCounters } from './api';
import { openCountersSocket, type Channel } from './channels';
import { isCountersSignal } from './frames';

export interface Counters {
  notifications: number;
  timeline: number;
  chats: number;
  chats_personal: number;
  chats_public: number;
  chats_events: number;
  chats_favorite: number;
  events: number;
  events_personal: number;
  events_public: number;
  blogs: number;
  blogs_feed: number;
  blogs_moments: number;
  calls: number;
  /** Chat id -> that chat's number. */
  each_chat: Record<string, number>;
  [member: string]: unknown;
}

export type CountersAnswer = Partial<Counters>;

function emptyCounters(): Counters {
  return {
    notifications: 0,
    timeline: 0,
    chats: 0,
    chats_personal: 0,
    chats_public: 0,
    chats_events: 0,
    chats_favorite: 0,
    events: 0,
    events_personal: 0,
    events_public: 0,
    blogs: 0,
    blogs_feed: 0,
    blogs_moments: 0,
    calls: 0,
    each_chat: {},
  };
}

/** The shared counters record; all numbers 0 until the first answer. */
export const counters = reactive<Counters>(emptyCounters());

/** Puts the record back to its initial state (after sign-out). */
export function resetCounters(): void {
  const fresh = emptyCounters();
  for (const key of Object.keys(counters)) {
    if (!(key in fresh)) delete counters[key];
  }
  Object.assign(counters, fresh);
}

/**
 * Merges an answer into the shared record: every member but `each_chat` is copied; the answer's
 * `each_chat` entries replace those of the same chat and leave the others.
 */
export async function updateCounters(answer: CountersAnswer | null | undefined): Promise<void> {
  if (!answer || typeof answer !== 'object') return;
  for (const [key, value] of Object.entries(answer)) {
    if (key !== 'each_chat') counters[key] = value;
  }
  const eachChat = answer.each_chat;
  if (eachChat && typeof eachChat === 'object') {
    Object.assign(counters.each_chat, eachChat);
  }
  const notifications = Number(answer.notifications);
  await storedAccount.set('stored_account_has_inapp_notifications', notifications > 0);
}

/** Fetches the counters, stores them and merges them into the shared record. */
export async function refreshCounters(signal?: AbortSignal): Promise<void> {
  const answer = await api_getAllCounters(signal);
  if (!answer) return;
  await storedAccount.set('stored_account_counters', answer.data);
  await updateCounters(answer.data);
}

export interface CountersChannelHandle {
  close(): void;
}

let openChannel: Channel | undefined;

/**
 * Opens the counters channel (closing the one opened before, so at most one is open). Every frame
 * that signals a change refreshes the counters. Resolves to undefined without a token.
 */
export async function openCountersChannel(): Promise<CountersChannelHandle | undefined> {
  closeCountersChannel();
  const channel = await openCountersSocket();
  // Another opening may have finished meanwhile; the later one wins.
  closeCountersChannel();
  if (!channel) return undefined;
  openChannel = channel;
  channel.onmessage = (event: MessageEvent) => {
    if (!isCountersSignal(event.data)) return;
    refreshCounters().catch((error: unknown) => log(error, 'websocket - counters refresh failed:'));
  };
  return {
    close: () => {
      channel.close();
      if (openChannel === channel) openChannel = undefined;
    },
  };
}

/** Closes the counters channel if one is open. */
export function closeCountersChannel(): void {
  openChannel?.close();
  openChannel = undefined;
}
