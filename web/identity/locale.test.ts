import { describe, expect, it } from 'vitest';
import { weekStartForLocale } from './locale';

describe('weekStartForLocale', () => {
  it.each([
    ['en-US', 7],
    ['en-GB', 1], // region decides
    ['de', 1], // language decides without a region
    ['pt-BR', 1], // a Monday language in a Sunday region
    ['fr-CA', 1],
    ['ja-JP', 7],
    ['en', 7],
    ['', 7], // empty tag counts as en-US
    ['sr-Latn-RS', 7], // region is everything after the first dash, so "LATN-RS" is no known region
    ['el-GR', 1],
    ['es-419', 1],
    ['zh-TW', 7],
  ])('%s -> %i', (tag, expected) => {
    expect(weekStartForLocale(tag)).toBe(expected);
  });
});
