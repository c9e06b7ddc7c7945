import { describe, expect, it } from 'vitest';
import { callMode, meetingDisplayName } from './callScreen';
import { callBackAddress, rejoinAddress } from './callActions';
import type { CallRecord } from './calls.api';

describe('call screen address', () => {
  it.each([
    [{ from: 'bob', crn: 'call_1_bob_x' }, { kind: 'incoming', from: 'bob', room: 'call_1_bob_x' }],
    [{ to: 'bob, cy ,', crn: 'call_1_ada_x' }, { kind: 'outgoing', to: ['bob', 'cy'] }],
    [{ crn: 'call_1_bob_x', users: 'ada,bob,cy' }, { kind: 'rejoin', room: 'call_1_bob_x', users: ['bob', 'cy'] }],
    [{ from: 'bob' }, { kind: 'invalid' }],
    [{ to: 'bob' }, { kind: 'invalid' }],
    [{ to: ' , ', crn: 'call_1_ada_x' }, { kind: 'invalid' }],
    [{ from: 'bob', to: 'cy', crn: 'call_1_bob_x' }, { kind: 'invalid' }],
    [{ from: 'bob', crn: 'call_1_bob_x', users: 'bob' }, { kind: 'invalid' }],
    [{}, { kind: 'invalid' }],
    [{ from: ['bob', 'cy'], crn: ['call_1_bob_x'] }, { kind: 'incoming', from: 'bob', room: 'call_1_bob_x' }],
  ])('%o', (query, mode) => {
    expect(callMode(query, 'ada')).toEqual(mode);
  });

  it('names the user in the meeting with both names, else by user name alone', () => {
    expect(meetingDisplayName({ username: 'ada', first_name: 'Ada', last_name: 'Lovelace' })).toBe('@ada Ada Lovelace');
    expect(meetingDisplayName({ username: 'ada', first_name: 'Ada' })).toBe('@ada');
  });
});

describe('call record actions', () => {
  const call = {
    call_id: 4,
    call_record_name: 'call_1_bob_x',
    participants_users_data: [{ username: 'bob' }, { username: 'ada' }, { username: 'cy' }],
  } as CallRecord;

  it('calls back the other participants in a new room of the user', () => {
    const address = new URL(callBackAddress(call, 'ada'), 'http://app');
    expect(address.searchParams.get('to')).toBe('bob,cy');
    expect(address.searchParams.get('crn')).toMatch(/^call_\d+_ada_[0-9a-z]*$/);
  });

  it('rejoins the same room with everybody listed', () => {
    const address = new URL(rejoinAddress(call), 'http://app');
    expect(address.searchParams.get('crn')).toBe('call_1_bob_x');
    expect(address.searchParams.get('users')).toBe('bob,ada,cy');
  });
});
