/**
 * The root component's access to the counters channel and the shared counters record: opening
 * the channel (which closes an earlier one, so at most one is open; its frames refresh the
 * counters) and the refresh that fetches, stores and merges the counters.
 */
export { openCountersChannel, refreshCounters } from '@/core/realtime';
export type { CountersChannelHandle as CountersChannel } from '@/core/realtime';
