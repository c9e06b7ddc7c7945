/**
 * The call history as shown: each record's status, its duration text, and the records grouped by
 * the local calendar day, newest first.
 */
import { zoneAdjustedDate } from '@/core/dates';
import type { CallRecord, CallUser } from './calls.api';

/** The grouped history as last fetched (group `storedCalls`). */
export const STORED_CALLS_HISTORY = 'stored_calls_history';

export type CallStatus = 'active' | 'incoming' | 'missed' | 'outgoing' | 'dropped';

/** The first that applies: someone is in the call; then incoming or outgoing by its outcome. */
export function callStatus(call: Pick<CallRecord, 'active' | 'is_incoming' | 'is_accepted' | 'is_dropped'>): CallStatus {
  if (call.active > 0) return 'active';
  if (call.is_incoming) return call.is_accepted ? 'incoming' : 'missed';
  return call.is_dropped ? 'dropped' : 'outgoing';
}

/** A missed call never took place and an active one has not ended: neither has a duration. */
export function showsDuration(status: CallStatus): boolean {
  return status !== 'missed' && status !== 'active';
}

const two = (n: number) => String(n).padStart(2, '0');

/** Seconds as HH:MM:SS (hours keep growing past 99). */
export function formatCallDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${two(Math.floor(whole / 3600))}:${two(Math.floor((whole % 3600) / 60))}:${two(whole % 60)}`;
}

/** Whole seconds between joining and leaving a meeting, rounded (59.6 s is 60). */
export function meetingDuration(joinedAtMs: number | undefined, leftAtMs: number): number {
  if (joinedAtMs === undefined) return 0;
  return Math.max(0, Math.round((leftAtMs - joinedAtMs) / 1000));
}

export interface CallDay {
  /** The local calendar date, "YYYY-MM-DD". */
  day: string;
  calls: CallRecord[];
}

/** The local calendar date of a time in Unix seconds (the custom time-zone offset applies). */
export function localDay(seconds: number): string {
  const date = zoneAdjustedDate(seconds * 1000);
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** Newest first, one group per local calendar day. */
export function groupCallsByDay(calls: readonly CallRecord[]): CallDay[] {
  const sorted = [...calls].sort((a, b) => b.call_datetime - a.call_datetime);
  const groups: CallDay[] = [];
  for (const call of sorted) {
    const day = localDay(call.call_datetime);
    const last = groups.at(-1);
    if (last?.day === day) last.calls.push(call);
    else groups.push({ day, calls: [call] });
  }
  return groups;
}

/** The participants other than the user. */
export function otherParticipants(users: readonly CallUser[], me: string): CallUser[] {
  return users.filter((user) => user.username !== me);
}

/** One person as the call screens name them: first and last name, else "@" + user name. */
export function personName(user: CallUser): string {
  return user.first_name && user.last_name ? `${user.first_name} ${user.last_name}` : `@${user.username}`;
}

/** "Ada Lovelace, @bob". */
export function participantsLabel(users: readonly CallUser[]): string {
  return users.map(personName).join(', ');
}

/** The types the search can be narrowed to. */
export const CALL_FILTERS = ['missed', 'outgoing', 'incoming', 'dropped', 'all'] as const;
export type CallFilter = (typeof CALL_FILTERS)[number];

export function filterCalls(calls: readonly CallRecord[], filter: CallFilter): CallRecord[] {
  return filter === 'all' ? [...calls] : calls.filter((call) => callStatus(call) === filter);
}
