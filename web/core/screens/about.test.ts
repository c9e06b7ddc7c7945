import { describe, expect, it } from 'vitest';
import { feedbackText, lastUpdatedText, regionalTag } from './about';

describe('about and feedback', () => {
  it.each([
    ['en', 'en-US'],
    ['pt', 'pt-PT'],
    ['ru', 'ru-RU'],
    ['auto', 'en-US'],
    [undefined, 'en-US'],
  ])('language %s dates in %s', (language, tag) => {
    expect(regionalTag(language)).toBe(tag);
  });

  it('writes the long month, day and year', () => {
    const day = new Date(2026, 11, 14);
    expect(lastUpdatedText('en', day)).toBe('December 14, 2026');
    expect(lastUpdatedText('pt', day)).toBe('14 de dezembro de 2026');
  });

  it('sends the text, two line breaks and the attached link', () => {
    expect(feedbackText('Nice', '')).toBe('Nice\n\n');
    expect(feedbackText('Nice', 'https://files.example/a.png')).toBe('Nice\n\nhttps://files.example/a.png');
  });
});
