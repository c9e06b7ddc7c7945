/**
 * Unicode date-field patterns ("MMM d, y", "hh:mm aaaaa'm' ", "p") applied with the conventions of
 * one language. Month and weekday names come from dayjs's locale data; day periods and the short
 * time pattern are kept here.
 */
import dayjs from 'dayjs';
import 'dayjs/locale/de';
import 'dayjs/locale/es';
import 'dayjs/locale/fr';
import 'dayjs/locale/pt';
import 'dayjs/locale/ru';
import type { Language } from '@/core/i18n';

const SHORT_TIME: Record<Language, string> = {
  en: 'h:mm a',
  de: 'HH:mm',
  es: 'HH:mm',
  fr: 'HH:mm',
  pt: 'HH:mm',
  ru: 'H:mm',
};

// [AM, PM] per width.
const DAY_PERIODS: Record<Language, { abbreviated: [string, string]; narrow: [string, string] }> = {
  en: { abbreviated: ['AM', 'PM'], narrow: ['a', 'p'] },
  de: { abbreviated: ['vorm.', 'nachm.'], narrow: ['vm.', 'nm.'] },
  es: { abbreviated: ['a. m.', 'p. m.'], narrow: ['a', 'p'] },
  fr: { abbreviated: ['AM', 'PM'], narrow: ['AM', 'PM'] },
  pt: { abbreviated: ['AM', 'PM'], narrow: ['a', 'p'] },
  ru: { abbreviated: ['ДП', 'ПП'], narrow: ['ДП', 'ПП'] },
};

const DAYJS_LOCALE: Record<Language, string> = { en: 'en', de: 'de', es: 'es', fr: 'fr', pt: 'pt', ru: 'ru' };

// Unicode field -> dayjs token, for the fields the client uses.
const FIELDS: Record<string, string> = {
  yyyy: 'YYYY', yyy: 'YYYY', y: 'YYYY', yy: 'YY',
  MMMM: 'MMMM', MMM: 'MMM', MM: 'MM', M: 'M',
  LLLL: 'MMMM', LLL: 'MMM', LL: 'MM', L: 'M',
  dd: 'DD', d: 'D',
  EEEE: 'dddd', EEE: 'ddd', EE: 'ddd', E: 'ddd', EEEEE: 'dd',
  HH: 'HH', H: 'H', hh: 'hh', h: 'h',
  mm: 'mm', m: 'm', ss: 'ss', s: 's',
};

// dayjs copies text in square brackets; "]" itself is never a token, so it stays outside.
function escapeLiteral(text: string): string {
  return text
    .split(']')
    .map((part) => (part ? `[${part}]` : ''))
    .join(']');
}

/** Applies a Unicode pattern to a date, in the language's conventions. */
export function formatPattern(date: Date, pattern: string, language: Language): string {
  const d = dayjs(date).locale(DAYJS_LOCALE[language]);
  let out = '';
  let i = 0;
  while (i < pattern.length) {
    const ch = pattern[i]!;
    if (ch === "'") {
      // quoted literal; '' is a single quote
      if (pattern[i + 1] === "'") {
        out += escapeLiteral("'");
        i += 2;
        continue;
      }
      const end = pattern.indexOf("'", i + 1);
      const stop = end === -1 ? pattern.length : end;
      let literal = pattern.slice(i + 1, stop);
      i = stop + 1;
      while (pattern[i] === "'" && pattern[i + 1] !== undefined) {
        // '' inside a quoted run
        const next = pattern.indexOf("'", i + 1);
        const to = next === -1 ? pattern.length : next;
        literal += "'" + pattern.slice(i + 1, to);
        i = to + 1;
      }
      out += escapeLiteral(literal);
      continue;
    }
    if (!/[A-Za-z]/.test(ch)) {
      let j = i;
      while (j < pattern.length && !/[A-Za-z']/.test(pattern[j]!)) j++;
      out += escapeLiteral(pattern.slice(i, j));
      i = j;
      continue;
    }
    let j = i;
    while (pattern[j] === ch) j++;
    const field = pattern.slice(i, j);
    i = j;
    if (ch === 'p') {
      out += escapeLiteral(formatPattern(date, SHORT_TIME[language], language));
    } else if (ch === 'a') {
      const periods = field.length === 5 ? DAY_PERIODS[language].narrow : DAY_PERIODS[language].abbreviated;
      out += escapeLiteral(periods[date.getHours() < 12 ? 0 : 1]);
    } else if (FIELDS[field]) {
      out += FIELDS[field];
    } else {
      throw new RangeError(`Unsupported date pattern field "${field}"`);
    }
  }
  return d.format(out);
}
