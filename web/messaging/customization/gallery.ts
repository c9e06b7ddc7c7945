/** The gallery's shape: items of one kind grouped by the local calendar day they were posted. */
import { dateFromSeconds, zoneAdjustedDate } from '@/core/dates';
import { t } from '@/core/i18n';
import type { GalleryItem } from './customization.api';

/** Day ("2024-03-05", local date) → that day's items, newest first; days in insertion order, newest first. */
export type GalleryDays = Record<string, GalleryItem[]>;

const dayKey = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
const dayOf = (seconds: number) => dayKey(dateFromSeconds(seconds));

export function groupByDay(items: readonly GalleryItem[]): GalleryDays {
  const days: GalleryDays = {};
  const newestFirst = [...items].sort((a, b) => Number(b.creation_datetime) - Number(a.creation_datetime));
  for (const item of newestFirst) (days[dayOf(Number(item.creation_datetime))] ??= []).push(item);
  return days;
}

/** "Today", "Yesterday" or the local date of a day key. */
export function dayHeading(day: string, now: Date = zoneAdjustedDate()): string {
  if (day === dayKey(now)) return t('components.date_formatter.today');
  const yesterday = new Date(now.getTime());
  yesterday.setDate(yesterday.getDate() - 1);
  if (day === dayKey(yesterday)) return t('components.date_formatter.yesterday');
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y!, m! - 1, d!).toLocaleDateString();
}

/** The name a file link shows: its last path segment. */
export const linkFileName = (url: string) => decodeURIComponent(url.split('?')[0]!.split('/').pop() || 'file');
