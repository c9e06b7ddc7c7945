/**
 * What the call screen makes of its address, and the texts it shows about the people in the call.
 */
import type { LocationQuery } from 'vue-router';

export type CallMode =
  | { kind: 'incoming'; from: string; room: string }
  | { kind: 'outgoing'; to: string[] }
  | { kind: 'rejoin'; room: string; users: string[] }
  | { kind: 'invalid' };

function single(query: LocationQuery, name: string): string | undefined {
  const value = query[name];
  const text = Array.isArray(value) ? value[0] : value;
  return typeof text === 'string' && text !== '' ? text : undefined;
}

const names = (list: string) => list.split(',').map((name) => name.trim()).filter((name) => name !== '');

/**
 * `from` + `crn`: a call to the user; `to` + `crn`: the user calls (the room is made anew);
 * `crn` + `users`: joining a call under way. Any other combination is no call at all.
 */
export function callMode(query: LocationQuery, me: string): CallMode {
  const from = single(query, 'from');
  const to = single(query, 'to');
  const crn = single(query, 'crn');
  const users = single(query, 'users');
  if (from && crn && !to && !users) return { kind: 'incoming', from, room: crn };
  if (to && crn && !from && !users) {
    const callees = names(to);
    return callees.length ? { kind: 'outgoing', to: callees } : { kind: 'invalid' };
  }
  if (crn && users && !from && !to) return { kind: 'rejoin', room: crn, users: names(users).filter((name) => name !== me) };
  return { kind: 'invalid' };
}

export interface Me {
  username: string;
  first_name?: string | null;
  last_name?: string | null;
}

/** The name the meeting shows for the user: "@ada Ada Lovelace", or "@ada" without both names. */
export function meetingDisplayName(me: Me): string {
  return me.first_name && me.last_name ? `@${me.username} ${me.first_name} ${me.last_name}` : `@${me.username}`;
}
