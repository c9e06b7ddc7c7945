/**
 * What the user typed into the address field: an e-mail address, a phone number in international
 * form, or neither. Shared by login and registration.
 */
import { parsePhoneNumberFromString, type CountryCode } from 'libphonenumber-js';

export type AddressKind = 'email' | 'phone' | 'invalid';

/** "@" anywhere makes an e-mail; "+" and 10 or more digits (nothing else) a phone number. */
export function classifyAddress(text: string): AddressKind {
  if (text.includes('@')) return 'email';
  if (/^\+\d{10,}$/.test(text)) return 'phone';
  return 'invalid';
}

/** Countries to which no SMS can be sent for the time being. */
export const SMS_RESTRICTED_COUNTRIES: readonly CountryCode[] = [
  'AU', 'US', 'CA', 'CN', 'DE', 'IN', 'JP', 'MY', 'NZ', 'NG', 'NO', 'RO', 'RU', 'SG', 'ZA', 'TR', 'AE', 'GB', 'FR',
];

/**
 * The country of a valid international number to which SMS cannot be sent, else undefined.
 * Text that is not a valid number (including e-mail addresses) gives undefined.
 */
export function smsRestrictedCountry(text: string): CountryCode | undefined {
  let country: CountryCode | undefined;
  try {
    const number = parsePhoneNumberFromString(text);
    if (!number || !number.isValid()) return undefined;
    country = number.country;
  } catch {
    return undefined;
  }
  return country && SMS_RESTRICTED_COUNTRIES.includes(country) ? country : undefined;
}
