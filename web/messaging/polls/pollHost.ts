/**
 * What a poll inside a message needs from the screen that shows it: reading the message again
 * after a vote. The conversation provides it; elsewhere a poll only waits for the next load.
 */
import type { InjectionKey } from 'vue';
import type { MessageRecord } from '@/messaging/conversation/messages.api';

export interface PollHost {
  refreshMessage(message: MessageRecord): Promise<void>;
}

export const POLL_HOST: InjectionKey<PollHost> = Symbol('poll host');
