import { describe, expect, it } from 'vitest';
import { canAddOption, canRemoveOption, pollFormComplete, pollPercentages, selectedOptions, toggleSelection, type PollSelections } from './pollView';

const shares = (...values: number[]) => values.map((percentage_votes) => ({ percentage_votes }));

describe('poll percentages', () => {
  it.each([
    ['no votes at all', shares(0, 0, 0), false, [0, 0, 0]],
    ['no options', shares(), false, []],
    ['one vote', shares(1, 0), false, [100, 0]],
    ['even split', shares(0.5, 0.5), false, [50, 50]],
    // 33.3 + 33.3 + 33.3 would read 99: the largest remainders take the missing point, earlier first
    ['thirds add up to 100', shares(1 / 3, 1 / 3, 1 / 3), false, [34, 33, 33]],
    ['two thirds and one third', shares(2 / 3, 1 / 3), false, [67, 33]],
    ['sevenths', shares(3 / 7, 2 / 7, 2 / 7), false, [43, 29, 28]],
    ['a share a hair under a whole', shares(0.29 + 0.0000001, 0.71 - 0.0000001), false, [29, 71]],
    // each share of a multiple-choice poll is of all voters: rounded one by one, no common total
    ['multiple choice', shares(1, 2 / 3, 1 / 3), true, [100, 67, 33]],
    ['multiple choice, no votes', shares(0, 0), true, [0, 0]],
    ['out-of-range shares are clamped', shares(1.2, -0.1), false, [100, 0]],
  ])('%s', (_name, options, multiple, expected) => {
    const result = pollPercentages(options, multiple);
    expect(result).toEqual(expected);
    if (!multiple && result.some((value) => value > 0)) expect(result.reduce((a, b) => a + b, 0)).toBe(100);
  });
});

describe('choices before voting', () => {
  type Step = [optionId: number, multiple: boolean, expected: PollSelections];
  it.each<[string, Step[]]>([
    ['a single choice moves to the option clicked', [[1, false, { 7: '1' }], [2, false, { 7: '2' }]]],
    // clicking the chosen radio again empties the choice, so "Vote" is disabled again
    ['a single choice can be cleared', [[1, false, { 7: '1' }], [1, false, {}]]],
    ['a multiple choice adds and removes', [[1, true, { 7: ['1'] }], [3, true, { 7: ['1', '3'] }], [1, true, { 7: ['3'] }]]],
    ['removing the last option drops the poll', [[2, true, { 7: ['2'] }], [2, true, {}]]],
  ])('%s', (_name, steps) => {
    let selections: PollSelections = { 8: '5' };
    for (const [option, multiple, expected] of steps) {
      selections = toggleSelection(selections, 7, option, multiple);
      expect(selections).toEqual({ 8: '5', ...expected });
    }
  });

  it('reads the chosen options of one poll in the order chosen', () => {
    expect(selectedOptions({ 7: ['3', '1'], 8: '5' }, 7)).toEqual(['3', '1']);
    expect(selectedOptions({ 8: '5' }, '8')).toEqual(['5']);
    expect(selectedOptions({}, 7)).toEqual([]);
  });
});

describe('the poll form', () => {
  it.each([
    ['a', false],
    ['ab', true],
  ])('an option "%s" can be added: %s', (typed, expected) => expect(canAddOption(typed)).toBe(expected));

  it.each([
    ['Where?', ['a', 'b'], true],
    ['   ', ['a', 'b'], false],
    ['Where?', ['a'], false],
  ])('question "%s" with %j is complete: %s', (question, options, expected) => expect(pollFormComplete(question, options)).toBe(expected));

  it('never lets a poll drop below two options', () => {
    expect([canRemoveOption(3), canRemoveOption(2)]).toEqual([true, false]);
  });
});
