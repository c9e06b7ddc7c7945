import { describe, expect, it } from 'vitest';
import { callLines, eventLength, eventLines } from './moreInfo';

describe('more info', () => {
  it.each([
    [0, { count: 0, unit: 'minutes' }],
    [45 * 60, { count: 45, unit: 'minutes' }],
    [3599, { count: 59, unit: 'minutes' }],
    [3600, { count: 1, unit: 'hours' }],
    [23 * 3600 + 3599, { count: 23, unit: 'hours' }],
    [24 * 3600, { count: 1, unit: 'days' }],
    [9 * 24 * 3600 + 5, { count: 9, unit: 'days' }],
    [-60, { count: 0, unit: 'minutes' }],
  ])('an event of %i seconds lasts %j', (span, length) => {
    expect(eventLength(1_700_000_000, 1_700_000_000 + span)).toEqual(length);
  });

  it('an event ends at its end time with its length in parentheses; a call names the other person', () => {
    const lines = eventLines({ event_name: 'Run', event_location: 'Park', event_start_datetime: 1_700_000_000, event_end_datetime: 1_700_007_200, participants: ['a', 'b'] });
    expect(lines.map((l) => l.label.split('.').at(-1))).toEqual(['event_name', 'event_location', 'event_starts', 'event_ends', 'event_members']);
    expect(lines[3]!.value).toMatch(/ \(2 hours\)$/);
    expect(lines[4]!.value).toBe('2');
    const call = { call_datetime: 1_700_000_000, participants_users_data: [{ username: 'ann' }, { username: 'ben', first_name: 'Ben', last_name: 'Ng' }, { username: 'cy' }] };
    expect(callLines(call, 'ann')[0]!.value).toBe('Ben Ng');
    expect(callLines({ ...call, participants_users_data: [{ username: 'ann' }, { username: 'cy' }] }, 'ann')[0]!.value).toBe('@cy');
  });
});
