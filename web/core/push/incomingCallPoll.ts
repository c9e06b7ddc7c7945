/**
 * The incoming-call poll: every 5 s, while the application shows an ordinary screen, ask the
 * service for calls waiting for the user and take him to the call screen of the first one. It
 * stops on the call screen itself (and on start-up and sign-in screens) and restarts after, so a
 * call still listed brings the user back.
 */
import { log } from '@/core/log';
import { storedAccount } from '@/core/storage';
import { api_getIncomingCalls } from './push.api';

export const INCOMING_CALL_POLL_MS = 5000;

/** Paths on which no incoming-call poll runs (a waiting call would take the user away). */
export const CALL_POLL_EXCLUDED_PREFIXES = ['/splash', '/login', '/register', '/onboarding', '/calls/call'];

export function isCallPollPausedPath(path: string): boolean {
  return CALL_POLL_EXCLUDED_PREFIXES.some((prefix) => path.startsWith(prefix));
}

interface CallNavigator {
  /** Navigates forward, adding a history entry. */
  push(path: string): unknown;
  currentPath(): string;
}

let navigator: CallNavigator | undefined;

/** The router registers how the poll reads the path and navigates (core's router imports screens). */
export function setIncomingCallNavigator(next: CallNavigator): void {
  navigator = next;
}

let timer: ReturnType<typeof setInterval> | undefined;

/** The call screen's address for a call waiting for the user, or undefined when none is. */
export async function incomingCallAddress(signal?: AbortSignal): Promise<string | undefined> {
  const answer = await api_getIncomingCalls(signal);
  const call = Array.isArray(answer?.data) ? answer.data[0] : undefined;
  const caller = call?.participants_users_data?.[0]?.username;
  if (!call || !caller) return undefined;
  // The user's own outgoing call is listed too; it is no reason to ring.
  if (caller === (await storedAccount.get<string>('stored_account_username'))) return undefined;
  return `/calls/call?from=${caller}&crn=${call.call_record_name}`;
}

async function tick(): Promise<void> {
  if (!navigator || isCallPollPausedPath(navigator.currentPath())) return;
  try {
    const address = await incomingCallAddress();
    // The user may have opened an excluded screen while the request was under way.
    if (!address || isCallPollPausedPath(navigator.currentPath())) return;
    log('App - getIncommingCalls() - You have incomming call');
    await navigator.push(address);
  } catch (error) {
    log(error, 'App - startInterval() - getIncomingCallsExecute() error:');
  }
}

/** Starts the poll; at most one runs, so starting while one runs does nothing. */
export function startIncomingCallPoll(): void {
  if (timer !== undefined) return;
  timer = setInterval(() => void tick(), INCOMING_CALL_POLL_MS);
}

export function stopIncomingCallPoll(): void {
  clearInterval(timer);
  timer = undefined;
}
