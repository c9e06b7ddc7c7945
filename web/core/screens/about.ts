/** What the about screen computes: the regional tag of the interface language and today's date in it. */

const REGIONS: Record<string, string> = { en: 'en-US', ru: 'ru-RU', es: 'es-ES', fr: 'fr-FR', de: 'de-DE', pt: 'pt-PT' };

export function regionalTag(language: unknown): string {
  return (typeof language === 'string' && REGIONS[language]) || 'en-US';
}

/** "December 14, 2026" in English; the same fields in the conventions of the language. */
export function lastUpdatedText(language: unknown, date = new Date()): string {
  return new Intl.DateTimeFormat(regionalTag(language), { month: 'long', day: 'numeric', year: 'numeric' }).format(date);
}

/** The text sent as feedback: the words, two line breaks, and the attached file's link when there is one. */
export function feedbackText(text: string, link: string): string {
  return `${text}\n\n${link}`;
}
