import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { storedAccount } from '@/core/storage';
import { INCOMING_CALL_POLL_MS, setIncomingCallNavigator, startIncomingCallPoll, stopIncomingCallPoll } from './incomingCallPoll';

const api = vi.hoisted(() => ({ api_getIncomingCalls: vi.fn(), api_testPushReceiving: vi.fn() }));
vi.mock('./push.api', () => api);

const waiting = (caller: string, room = `call_1_${caller}_x`) => ({
  status: 200,
  data: [{ call_record_name: room, participants_users_data: [{ username: caller }, { username: 'ada' }] }],
});

let path = '/chats';
const pushed: string[] = [];

beforeEach(async () => {
  // Only the poll's own timer is faked: the store keeps its real timers.
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  vi.clearAllMocks();
  path = '/chats';
  pushed.length = 0;
  setIncomingCallNavigator({ push: (p) => void pushed.push(p), currentPath: () => path });
  await storedAccount.set('stored_account_username', 'ada');
  api.api_getIncomingCalls.mockResolvedValue({ status: 200, data: [] });
});

afterEach(() => {
  stopIncomingCallPoll();
  vi.useRealTimers();
});

describe('incoming-call poll', () => {
  it('takes the user to the call screen of a call from someone else, every 5 s, one timer only', async () => {
    api.api_getIncomingCalls.mockResolvedValue(waiting('bob'));
    startIncomingCallPoll();
    startIncomingCallPoll();
    await vi.advanceTimersByTimeAsync(INCOMING_CALL_POLL_MS - 1);
    expect(api.api_getIncomingCalls).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(api.api_getIncomingCalls).toHaveBeenCalledTimes(1);
    expect(pushed).toEqual(['/calls/call?from=bob&crn=call_1_bob_x']);
  });

  it.each([
    ['nothing waits', { status: 200, data: [] }],
    ["the user's own outgoing call", waiting('ada')],
    ['no token (no answer)', undefined],
  ])('stays put when %s', async (_name, answer) => {
    api.api_getIncomingCalls.mockResolvedValue(answer);
    startIncomingCallPoll();
    await vi.advanceTimersByTimeAsync(INCOMING_CALL_POLL_MS * 2);
    expect(api.api_getIncomingCalls).toHaveBeenCalledTimes(2);
    expect(pushed).toEqual([]);
  });

  it('asks nothing on the call screen and resumes within 5 s of leaving it', async () => {
    api.api_getIncomingCalls.mockResolvedValue(waiting('bob'));
    path = '/calls/call';
    startIncomingCallPoll();
    await vi.advanceTimersByTimeAsync(INCOMING_CALL_POLL_MS * 3);
    expect(api.api_getIncomingCalls).not.toHaveBeenCalled();
    path = '/calls';
    await vi.advanceTimersByTimeAsync(INCOMING_CALL_POLL_MS);
    expect(pushed).toEqual(['/calls/call?from=bob&crn=call_1_bob_x']);
  });

  it('keeps polling after a failed tick and stops for good when stopped', async () => {
    api.api_getIncomingCalls.mockRejectedValueOnce(new Error('offline')).mockResolvedValue(waiting('bob'));
    startIncomingCallPoll();
    await vi.advanceTimersByTimeAsync(INCOMING_CALL_POLL_MS);
    expect(pushed).toEqual([]);
    await vi.advanceTimersByTimeAsync(INCOMING_CALL_POLL_MS);
    expect(pushed).toHaveLength(1);
    stopIncomingCallPoll();
    await vi.advanceTimersByTimeAsync(INCOMING_CALL_POLL_MS * 3);
    expect(api.api_getIncomingCalls).toHaveBeenCalledTimes(2);
  });
});
