/**
 * What the history and the search offer for one call record: calling back, rejoining, its
 * details and removing it. Addresses are built here; the screens navigate.
 */
import { api_deleteCallRecord, api_getCall, type CallRecord } from './calls.api';
import { otherParticipants } from './callHistory';
import { callAddress, roomName } from './startCall';

/** The call screen placing a new call to the record's other participants. */
export function callBackAddress(call: CallRecord, me: string): string {
  return callAddress(otherParticipants(call.participants_users_data, me).map((user) => user.username), roomName(me));
}

/** The call screen joining the record's room with all its participants. */
export function rejoinAddress(call: CallRecord): string {
  const users = call.participants_users_data.map((user) => user.username).join(',');
  return `/calls/call?crn=${encodeURIComponent(call.call_record_name)}&users=${encodeURIComponent(users)}`;
}

/** The call as the service has it now, or undefined when it answered nothing. */
export async function callDetails(call: CallRecord, signal: AbortSignal): Promise<CallRecord | undefined> {
  return (await api_getCall('v1', call.call_id, signal))?.data;
}

/** True when the service removed the record. */
export async function removeCallRecord(call: CallRecord, signal: AbortSignal): Promise<boolean> {
  return !!(await api_deleteCallRecord(call.call_id, signal));
}

/** The groups without one record; a day left empty goes too. */
export function withoutCall<G extends { calls: CallRecord[] }>(groups: readonly G[], call: CallRecord): G[] {
  return groups
    .map((group) => ({ ...group, calls: group.calls.filter((each) => each.call_id !== call.call_id) }))
    .filter((group) => group.calls.length > 0);
}
