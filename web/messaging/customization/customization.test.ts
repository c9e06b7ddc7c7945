import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

// A machine one hour east of UTC: items in the last hour of a UTC day belong to the next local day.
const previousTz = process.env.TZ;
process.env.TZ = 'Etc/GMT-1';

import { setCustomTimezoneOffset } from '@/core/dates';
import { backgroundKind, backgroundStyle } from './background';
import type { GalleryItem } from './customization.api';
import { dayHeading, groupByDay, linkFileName } from './gallery';

const s = (iso: string) => Date.parse(iso) / 1000;
const item = (id: number, iso: string): GalleryItem => ({ id, file: `https://files.example/${id}.jpg`, creation_datetime: s(iso) });
const ids = (days: Record<string, GalleryItem[]>) => Object.fromEntries(Object.entries(days).map(([day, items]) => [day, items.map((i) => i.id)]));

beforeAll(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2024-06-15T12:00:00Z'));
});
afterAll(() => {
  vi.useRealTimers();
  process.env.TZ = previousTz;
  setCustomTimezoneOffset('');
});

describe('chat background value', () => {
  it.each([
    ['', 'none'],
    [undefined, 'none'],
    ['#1e90ff', 'colour'],
    ['rgba(30, 144, 255, 0.5)', 'colour'],
    ['linear-gradient(90deg, rgba(255,0,0,1) 0%, rgba(0,0,255,1) 100%)', 'colour'],
    ['https://files.example/backgrounds/sea.jpg', 'image'],
    // only a secure link counts as a purchased image; anything else is painted as a colour value
    ['http://files.example/sea.jpg', 'colour'],
    ['url(https://files.example/sea.jpg)', 'image'],
  ])('%s is %s', (value, kind) => {
    expect(backgroundKind(value)).toBe(kind);
  });

  it('paints a colour as it is, an image covering the area, nothing for none', () => {
    expect(backgroundStyle('')).toEqual({});
    expect(backgroundStyle('linear-gradient(red, blue)')).toEqual({ background: 'linear-gradient(red, blue)' });
    expect(backgroundStyle('https://files.example/a b.jpg')).toEqual({
      backgroundImage: 'url("https://files.example/a%20b.jpg")',
      backgroundSize: 'cover',
      backgroundPosition: 'center',
      backgroundRepeat: 'no-repeat',
    });
  });
});

describe('gallery grouped by local day', () => {
  it.each<[string, GalleryItem[], Record<string, (number | string)[]>, string?]>([
    ['nothing', [], {}],
    [
      'newest first within and across days, whatever the order of the answer',
      [item(1, '2024-06-13T08:00:00Z'), item(2, '2024-06-14T09:00:00Z'), item(3, '2024-06-14T10:00:00Z')],
      { '2024-06-14': [3, 2], '2024-06-13': [1] },
    ],
    [
      'an item late in the UTC day falls into the next local day',
      [item(1, '2024-06-14T22:30:00Z'), item(2, '2024-06-14T23:30:00Z')],
      { '2024-06-15': [2], '2024-06-14': [1] },
    ],
    [
      'a custom offset moves the day boundary with it',
      [item(1, '2024-06-14T20:30:00Z'), item(2, '2024-06-14T21:30:00Z')],
      { '2024-06-15': [2], '2024-06-14': [1] },
      'UTC +03:00',
    ],
  ])('%s', (_name, items, expected, offset = '') => {
    setCustomTimezoneOffset(offset);
    const days = groupByDay(items);
    expect(ids(days)).toEqual(expected);
    expect(Object.keys(days)).toEqual(Object.keys(expected));
    setCustomTimezoneOffset('');
  });

  it.each([
    ['2024-06-15', 'Today'],
    ['2024-06-14', 'Yesterday'],
    ['2024-06-01', new Date(2024, 5, 1).toLocaleDateString()],
  ])('heads %s with %s', (day, heading) => {
    expect(dayHeading(day)).toBe(heading);
  });

  it('names a file by the last segment of its link', () => {
    expect(linkFileName('https://files.example/a/b/Report%202024.pdf?x=1')).toBe('Report 2024.pdf');
  });
});
