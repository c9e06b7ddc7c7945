import { afterEach, describe, expect, it } from 'vitest';
import { setCustomTimezoneOffset } from '@/core/dates';
import type { CallRecord } from './calls.api';
import { callStatus, filterCalls, formatCallDuration, groupCallsByDay, meetingDuration, participantsLabel, showsDuration } from './callHistory';

const seconds = (date: Date) => Math.floor(date.getTime() / 1000);

function record(id: number, at: number, flags: Partial<CallRecord> = {}): CallRecord {
  return {
    call_id: id,
    call_record_name: `call_${at}000_ada_x`,
    call_datetime: at,
    participants_users_data: [{ username: 'ada' }, { username: 'bob' }],
    is_incoming: false,
    is_accepted: false,
    is_dropped: false,
    active: 0,
    duration: 0,
    ...flags,
  };
}

afterEach(() => setCustomTimezoneOffset(''));

describe('call status', () => {
  it.each([
    [{ active: 2, is_incoming: true, is_accepted: false }, 'active'],
    [{ active: 1, is_dropped: true }, 'active'],
    [{ is_incoming: true, is_accepted: true }, 'incoming'],
    [{ is_incoming: true, is_accepted: false, is_dropped: true }, 'missed'],
    [{ is_incoming: false, is_dropped: false }, 'outgoing'],
    [{ is_incoming: false, is_dropped: true, is_accepted: true }, 'dropped'],
  ] as const)('%o is %s', (flags, status) => {
    expect(callStatus(record(1, 0, flags))).toBe(status);
  });

  it('shows a duration except for missed and active calls', () => {
    expect(['active', 'incoming', 'missed', 'outgoing', 'dropped'].filter((s) => showsDuration(s as never))).toEqual(['incoming', 'outgoing', 'dropped']);
  });

  it('filters the search results by type; "Show all" keeps active calls too', () => {
    const calls = [record(1, 0, { active: 1 }), record(2, 0, { is_incoming: true }), record(3, 0), record(4, 0, { is_dropped: true })];
    expect(filterCalls(calls, 'missed').map((c) => c.call_id)).toEqual([2]);
    expect(filterCalls(calls, 'outgoing').map((c) => c.call_id)).toEqual([3]);
    expect(filterCalls(calls, 'incoming')).toEqual([]);
    expect(filterCalls(calls, 'all')).toHaveLength(4);
  });
});

describe('durations', () => {
  it.each([
    [0, '00:00:00'],
    [59, '00:00:59'],
    [61, '00:01:01'],
    [3599, '00:59:59'],
    [3600, '01:00:00'],
    [86_399, '23:59:59'],
    [360_000, '100:00:00'],
    [-5, '00:00:00'],
    [Number.NaN, '00:00:00'],
  ])('%d s reads %s', (value, text) => {
    expect(formatCallDuration(value)).toBe(text);
  });

  it.each([
    [59_600, 60],
    [59_400, 59],
    [500, 1],
    [0, 0],
  ])('a meeting of %d ms reports %d s', (ms, reported) => {
    expect(meetingDuration(1_000_000, 1_000_000 + ms)).toBe(reported);
  });

  it('a meeting left before it was joined lasted nothing', () => {
    expect(meetingDuration(undefined, 5_000)).toBe(0);
  });
});

describe('history grouped by day', () => {
  it('sorts newest first and starts a group at each local calendar day', () => {
    const lateYesterday = seconds(new Date(2024, 2, 4, 23, 59, 30));
    const justAfterMidnight = seconds(new Date(2024, 2, 5, 0, 0, 10));
    const noon = seconds(new Date(2024, 2, 5, 12, 0));
    const lastWeek = seconds(new Date(2024, 1, 27, 8, 0));
    const groups = groupCallsByDay([record(1, justAfterMidnight), record(2, lastWeek), record(3, noon), record(4, lateYesterday)]);
    expect(groups.map((g) => [g.day, g.calls.map((c) => c.call_id)])).toEqual([
      ['2024-03-05', [3, 1]],
      ['2024-03-04', [4]],
      ['2024-02-27', [2]],
    ]);
  });

  it('decides the day on the custom time-zone offset when one is set', () => {
    const a = Date.UTC(2024, 2, 5, 20, 30) / 1000;
    const b = Date.UTC(2024, 2, 5, 21, 30) / 1000;
    setCustomTimezoneOffset('UTC +03:00');
    expect(groupCallsByDay([record(1, a), record(2, b)]).map((g) => g.day)).toEqual(['2024-03-06', '2024-03-05']);
    setCustomTimezoneOffset('UTC -05:00');
    expect(groupCallsByDay([record(1, a), record(2, b)]).map((g) => g.day)).toEqual(['2024-03-05']);
  });

  it('an empty history has no groups', () => {
    expect(groupCallsByDay([])).toEqual([]);
  });
});

describe('participant label', () => {
  it('names people by first and last name, else by "@" and user name', () => {
    expect(
      participantsLabel([
        { username: 'ada', first_name: 'Ada', last_name: 'Lovelace' },
        { username: 'bob', first_name: 'Bob', last_name: null },
        { username: 'cy' },
      ]),
    ).toBe('Ada Lovelace, @bob, @cy');
  });
});
