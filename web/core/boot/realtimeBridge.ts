/**
 * The root component's access to the counters channel and the shared counters record.
 *
 * The realtime module is looked up lazily: while it is not part of the build, opening the
 * channel and refreshing the counters note that they were asked for and do nothing else.
 */
import { log } from '@/core/log';

export interface CountersChannel {
  close(code?: number, reason?: string): void;
}

/** What the root component needs of the realtime module. */
interface RealtimeModule {
  openCountersChannel(): Promise<CountersChannel | undefined>;
  refreshCounters(signal?: AbortSignal): Promise<void>;
}

const found = import.meta.glob<RealtimeModule>('../realtime/index.ts');
const loader = Object.values(found)[0];

async function realtime(): Promise<RealtimeModule | undefined> {
  return loader ? loader() : undefined;
}

/**
 * Opens the counters channel (the realtime module closes an earlier one first); its frames refresh
 * the counters. Resolves to undefined when no channel could be opened.
 */
export async function openCountersChannel(): Promise<CountersChannel | undefined> {
  const module = await realtime();
  if (!module) {
    log('realtime channels are not available in this build', 'App - openCountersChannel()');
    return undefined;
  }
  return module.openCountersChannel();
}

/** Fetches the counters, stores them and merges them into the shared record. */
export async function refreshCounters(): Promise<void> {
  const module = await realtime();
  if (!module) {
    log('realtime channels are not available in this build', 'App - refreshCounters()');
    return;
  }
  await module.refreshCounters();
}
