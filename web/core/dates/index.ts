/**
 * Shared date functions. Inputs are Unix seconds unless stated. Every function except the
 * timestamp format shows the wall-clock time of the user's custom time-zone offset when one is
 * set (`stored_settings_useCustomTimezone` with `stored_account_timezone`), else the machine's.
 */
import dayjs from 'dayjs';
import { currentLanguage, t } from '@/core/i18n';
import { storedAccount, storedSettings } from '@/core/storage';
import { formatPattern } from './patterns';

export { formatPattern } from './patterns';

let customOffset = '';

/** Re-reads the custom offset from the settings (before every navigation). */
export async function reloadCustomTimezoneOffset(): Promise<void> {
  const enabled = await storedSettings.get<unknown>('stored_settings_useCustomTimezone');
  const zone = await storedAccount.get<unknown>('stored_account_timezone');
  customOffset = enabled === true && typeof zone === 'string' ? zone : '';
}

/** Sets the custom offset text directly ("UTC +03:00"; empty for none). */
export function setCustomTimezoneOffset(text: string): void {
  customOffset = text;
}

export function customTimezoneOffset(): string {
  return customOffset;
}

/** Minutes east of UTC in an offset text, or undefined when it holds none. */
export function parseOffsetMinutes(text: string): number | undefined {
  const m = /([+-])(\d{2}):(\d{2})/.exec(text);
  if (!m) return undefined;
  const minutes = Number(m[2]) * 60 + Number(m[3]);
  return m[1] === '-' ? -minutes : minutes;
}

function toDate(value: string | number | Date | undefined): Date {
  const date = value === undefined ? new Date() : value instanceof Date ? new Date(value.getTime()) : new Date(value);
  if (Number.isNaN(date.getTime())) throw new RangeError(`Not a date: ${String(value)}`);
  return date;
}

function secondsToDate(seconds: number | string): Date {
  const n = typeof seconds === 'string' ? Number(seconds.trim()) : seconds;
  if (typeof n !== 'number' || !Number.isFinite(n) || (typeof seconds === 'string' && seconds.trim() === '')) {
    throw new RangeError(`Not a time in seconds: ${String(seconds)}`);
  }
  return new Date(n * 1000);
}

/**
 * A date whose local fields read as the wall-clock time of the custom offset (the instant itself
 * when no custom offset is set). Now when no value is given.
 */
export function zoneAdjustedDate(value?: string | number | Date): Date {
  const date = toDate(value);
  const custom = parseOffsetMinutes(customOffset);
  if (custom === undefined) return date;
  const utcWallClock = date.getTime() + date.getTimezoneOffset() * 60_000;
  const shifted = new Date(utcWallClock + custom * 60_000);
  // Across a change of the machine's offset (daylight saving), correct for the offset at the result.
  const drift = (shifted.getTimezoneOffset() - date.getTimezoneOffset()) * 60_000;
  return drift ? new Date(shifted.getTime() + drift) : shifted;
}

export function dateFromSeconds(seconds: number | string): Date {
  return zoneAdjustedDate(secondsToDate(seconds));
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

function dayBefore(date: Date): Date {
  const d = new Date(date.getTime());
  d.setDate(d.getDate() - 1);
  return d;
}

function isToday(date: Date): boolean {
  return sameDay(date, zoneAdjustedDate());
}

function isYesterday(date: Date): boolean {
  return sameDay(date, dayBefore(zoneAdjustedDate()));
}

/** The pattern applied with the current language's conventions. */
export function formatLocalized(date: Date | number | string, pattern: string): string {
  return formatPattern(toDate(date), pattern, currentLanguage());
}

/** Chat lists and messages: time today, "Yesterday", "MMM d" this year, else "MMM d, y". */
export function formatMessageDate(seconds: number | string): string {
  const date = dateFromSeconds(seconds);
  if (isToday(date)) return formatLocalized(date, 'p');
  if (isYesterday(date)) return t('components.date_formatter.yesterday');
  if (date.getFullYear() === zoneAdjustedDate().getFullYear()) return formatLocalized(date, 'MMM d');
  return formatLocalized(date, 'MMM d, y');
}

/** "05.03.2024 at 14:07:09". */
export function formatFullDateTime(seconds: number | string): string {
  const date = dateFromSeconds(seconds);
  return `${formatLocalized(date, 'dd.LL.yyyy')} ${t('components.date_formatter.at')} ${formatLocalized(date, 'HH:mm:ss')}`;
}

function twelveHour(date: Date): string {
  const h = date.getHours() % 12 === 0 ? 12 : date.getHours() % 12;
  const mm = String(date.getMinutes()).padStart(2, '0');
  return `${String(h).padStart(2, '0')}:${mm} ${date.getHours() < 12 ? 'AM' : 'PM'}`;
}

/** "Today, 12:30 AM", "Yesterday, 09:15 PM" or "05.03.2024, 02:07 PM". */
export function formatDayAndTime(seconds: number | string): string {
  const date = dateFromSeconds(seconds);
  if (isToday(date)) return `Today, ${twelveHour(date)}`;
  if (isYesterday(date)) return `${t('components.date_formatter.yesterday')}, ${twelveHour(date)}`;
  const dd = String(date.getDate()).padStart(2, '0');
  const mo = String(date.getMonth() + 1).padStart(2, '0');
  return `${dd}.${mo}.${date.getFullYear()}, ${twelveHour(date)}`;
}

/** "Today", "Yesterday", or the web view's default local date text. */
export function dayLabel(value: string | number | Date): string {
  const date = zoneAdjustedDate(value);
  if (isToday(date)) return t('components.date_formatter.today');
  if (isYesterday(date)) return t('components.date_formatter.yesterday');
  return date.toLocaleDateString();
}

export function formatShortTime(seconds: number | string): string {
  return formatLocalized(dateFromSeconds(seconds), 'p');
}

/** "03:05 pm " in English, "03:05 nm. " style elsewhere (note the trailing blank). */
export function formatClockTime(seconds: number | string): string {
  const pattern = currentLanguage() === 'en' ? "hh:mm aaaaa'm' " : 'hh:mm aaaaa ';
  return formatLocalized(dateFromSeconds(seconds), pattern);
}

export function formatLongDate(seconds: number | string): string {
  return formatLocalized(dateFromSeconds(seconds), 'MMMM d, yyyy');
}

/** "dd.MM.yyyy HH:mm:ss" in the machine's own zone (no custom offset). */
export function formatTimestamp(seconds: number | string): string {
  return formatPattern(secondsToDate(seconds), 'dd.MM.yyyy HH:mm:ss', 'en');
}

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86_400;
const WEEK = 604_800;
const MONTH = 2_592_000;
const YEAR = 31_536_000;

/** "( 59min)", "(23h)", "(3d)", "(1w)", "(1m)", "(1y)". */
export function durationLabel(start: number, end: number): string {
  const span = Math.abs(end - start);
  const hours = span / HOUR;
  if (hours < 1) return `( ${Math.floor(span / MINUTE)}min)`;
  if (hours < 24) return `(${Math.floor(span / HOUR)}h)`;
  if (hours < 168) return `(${Math.floor(span / DAY)}d)`;
  if (hours < 720) return `(${Math.floor(span / WEEK)}w)`;
  if (hours < 8760) return `(${Math.floor(span / MONTH)}m)`;
  return `(${Math.floor(span / YEAR)}y)`;
}

/** Whole days, months and years from the date to now: "40/1/0". */
export function age(seconds: number | string): string {
  const then = dayjs(dateFromSeconds(seconds));
  const now = dayjs(zoneAdjustedDate());
  return `${now.diff(then, 'day')}/${now.diff(then, 'month')}/${now.diff(then, 'year')}`;
}

/** Unix seconds of an ISO 8601 text, rounded to the nearest second. */
export function toSeconds(iso: string): number {
  const ms = Date.parse(iso);
  if (Number.isNaN(ms)) throw new RangeError(`Not an ISO 8601 date: ${iso}`);
  return Math.round(ms / 1000);
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

function offsetText(minutesEast: number): string {
  if (minutesEast === 0) return 'Z';
  const sign = minutesEast > 0 ? '+' : '-';
  const abs = Math.abs(minutesEast);
  return `${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
}

/** ISO 8601 text of the zone-adjusted date with the machine's offset ("2024-03-05T14:07:09+01:00"). */
export function toIsoText(seconds: number | string): string {
  const d = dateFromSeconds(seconds);
  const fields = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  return fields + offsetText(-d.getTimezoneOffset());
}

/** ISO 8601 text of the instant's UTC wall-clock fields ("2024-03-05T13:07:09Z"). */
export function toUtcIsoText(seconds: number | string): string {
  const d = secondsToDate(seconds);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}Z`;
}
