import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// A machine one hour east of UTC, without daylight saving.
const previousTz = process.env.TZ;
process.env.TZ = 'Etc/GMT-1';

import { setLanguage } from '@/core/i18n';
import { initStorage, storedAccount, storedSettings } from '@/core/storage';
import {
  age,
  dayLabel,
  durationLabel,
  formatClockTime,
  formatDayAndTime,
  formatFullDateTime,
  formatLocalized,
  formatLongDate,
  formatMessageDate,
  formatShortTime,
  formatTimestamp,
  reloadCustomTimezoneOffset,
  setCustomTimezoneOffset,
  toIsoText,
  toSeconds,
  toUtcIsoText,
  zoneAdjustedDate,
} from './index';

const s = (iso: string) => Date.parse(iso) / 1000;
const NOW = '2024-06-15T12:00:00Z'; // 13:00 on the machine

beforeAll(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
});
afterAll(() => {
  vi.useRealTimers();
  process.env.TZ = previousTz;
});
beforeEach(() => {
  vi.setSystemTime(new Date(NOW));
  setCustomTimezoneOffset('');
  setLanguage('en');
});
afterEach(() => setLanguage('en'));

describe('custom time-zone offset', () => {
  it.each([
    ['UTC +03:00', '1:00 PM'],
    ['', '11:00 AM'],
    ['UTC -05:30', '4:30 AM'],
    ['no offset here', '11:00 AM'],
  ])('10:00 UTC with offset "%s" shows %s', (offset, shown) => {
    setCustomTimezoneOffset(offset);
    expect(formatShortTime(s('2024-06-15T10:00:00Z'))).toBe(shown);
  });

  it('is reloaded from the settings only when switched on', async () => {
    await initStorage();
    await storedAccount.set('stored_account_timezone', 'UTC +03:00');
    await storedSettings.set('stored_settings_useCustomTimezone', false);
    await reloadCustomTimezoneOffset();
    expect(zoneAdjustedDate(Date.parse('2024-06-15T10:00:00Z')).getHours()).toBe(11);
    await storedSettings.set('stored_settings_useCustomTimezone', true);
    await reloadCustomTimezoneOffset();
    expect(zoneAdjustedDate(Date.parse('2024-06-15T10:00:00Z')).getHours()).toBe(13);
  });

  it('decides today and yesterday in the custom zone', () => {
    // 22:30 UTC on the 14th: 23:30 yesterday on the machine, 01:30 today at +03:00.
    const t = s('2024-06-14T22:30:00Z');
    expect(formatMessageDate(t)).toBe('Yesterday');
    setCustomTimezoneOffset('UTC +03:00');
    expect(formatMessageDate(t)).toBe('1:30 AM');
  });
});

describe('date formats', () => {
  it.each([
    ['today', '2024-06-15T08:05:00Z', '9:05 AM'],
    ['23:59 yesterday', '2024-06-14T22:59:00Z', 'Yesterday'],
    ['January this year', '2024-01-05T10:00:00Z', 'Jan 5'],
    ['an earlier year', '2023-03-05T10:00:00Z', 'Mar 5, 2023'],
  ])('message date of %s', (_, iso, text) => {
    expect(formatMessageDate(s(iso))).toBe(text);
  });

  it.each([
    ['en', '05.03.2024 at 14:07:09'],
    ['de', '05.03.2024 um 14:07:09'],
    ['ru', '05.03.2024 в 14:07:09'],
  ])('full date-time in %s', (lang, text) => {
    setLanguage(lang);
    expect(formatFullDateTime(s('2024-03-05T13:07:09Z'))).toBe(text);
  });

  it.each([
    ['00:30 today', '2024-06-14T23:30:00Z', 'Today, 12:30 AM'],
    ['12:00 today', '2024-06-15T11:00:00Z', 'Today, 12:00 PM'],
    ['yesterday evening', '2024-06-14T20:15:00Z', 'Yesterday, 09:15 PM'],
    ['an older day', '2024-03-05T13:07:00Z', '05.03.2024, 02:07 PM'],
  ])('day and time of %s', (_, iso, text) => {
    expect(formatDayAndTime(s(iso))).toBe(text);
  });

  it.each([
    ['en', '3:05 PM', '03:05 pm ', 'March 5, 2024'],
    ['auto', '3:05 PM', '03:05 pm ', 'March 5, 2024'],
    ['de', '15:05', '03:05 nm. ', 'März 5, 2024'],
    ['ru', '15:05', '03:05 ПП ', 'март 5, 2024'],
    ['fr', '15:05', '03:05 PM ', 'mars 5, 2024'],
  ])('short time, clock time and long date in %s', (lang, short, clock, long) => {
    setLanguage(lang);
    const t = s('2024-03-05T14:05:00Z');
    expect(formatShortTime(t)).toBe(short);
    expect(formatClockTime(t)).toBe(clock);
    expect(formatLongDate(t)).toBe(long);
  });

  it('the short time in Russian has no leading zero, in German it has', () => {
    const t = s('2024-03-05T08:05:00Z');
    setLanguage('ru');
    expect(formatShortTime(t)).toBe('9:05');
    setLanguage('de');
    expect(formatShortTime(t)).toBe('09:05');
  });

  it('the timestamp format ignores the custom offset and takes text', () => {
    setCustomTimezoneOffset('UTC +05:00');
    expect(formatTimestamp(s('2024-03-05T13:07:09Z'))).toBe('05.03.2024 14:07:09');
    expect(formatTimestamp(String(s('2024-03-05T13:07:09Z')))).toBe('05.03.2024 14:07:09');
  });

  it.each([
    ['today', Date.parse('2024-06-15T01:00:00Z'), 'Today'],
    ['yesterday', '2024-06-14T12:00:00Z', 'Yesterday'],
  ])('day label of %s', (_, value, text) => {
    expect(dayLabel(value)).toBe(text);
  });

  it('day label of an older date is the local date text', () => {
    const d = new Date('2024-03-05T12:00:00Z');
    expect(dayLabel(d.getTime())).toBe(d.toLocaleDateString());
  });

  it('localised format keeps quoted text and rejects unknown fields', () => {
    setLanguage('es');
    expect(formatLocalized(Date.parse('2024-03-05T13:07:09Z'), "EEEE d 'de' MMMM, 'o''clock' HH")).toBe(
      "martes 5 de marzo, o'clock 14",
    );
    expect(() => formatLocalized(0, 'QQQ')).toThrow(/Unsupported/);
  });

  it.each([
    [59 * 60, '( 59min)'],
    [0, '( 0min)'],
    [23 * 3600 + 59 * 60, '(23h)'],
    [3 * 86400, '(3d)'],
    [10 * 86400, '(1w)'],
    [45 * 86400, '(1m)'],
    [400 * 86400, '(1y)'],
  ])('duration of %i seconds is %s, in either order', (span, label) => {
    expect(durationLabel(1_700_000_000, 1_700_000_000 + span)).toBe(label);
    expect(durationLabel(1_700_000_000 + span, 1_700_000_000)).toBe(label);
  });

  it.each([
    ['40 days', '2024-05-06T12:00:00Z', '40/1/0'],
    ['a month-end start', '2024-05-31T12:00:00Z', '15/0/0'],
    ['two years and a bit', '2022-06-01T12:00:00Z', '745/24/2'],
  ])('age over %s', (_, iso, text) => {
    expect(age(s(iso))).toBe(text);
  });

  it('converts to and from ISO texts', () => {
    expect(toSeconds('2024-03-05T13:07:09.600Z')).toBe(s('2024-03-05T13:07:10Z'));
    expect(toSeconds('2024-03-05T14:07:09+01:00')).toBe(s('2024-03-05T13:07:09Z'));
    expect(() => toSeconds('yesterday')).toThrow(RangeError);
    expect(toIsoText(s('2024-03-05T13:07:09Z'))).toBe('2024-03-05T14:07:09+01:00');
    setCustomTimezoneOffset('UTC +03:00');
    expect(toIsoText(s('2024-03-05T13:07:09Z'))).toBe('2024-03-05T16:07:09+01:00');
    expect(toUtcIsoText(s('2024-03-05T13:07:09Z'))).toBe('2024-03-05T13:07:09Z');
  });

  it.each([[Number.NaN], ['abc'], ['']])('rejects %s as seconds', (bad) => {
    expect(() => formatTimestamp(bad as number)).toThrow(RangeError);
  });
});
