/**
 * How a poll reads: whole percentages from the service's shares, the choices held before voting,
 * the new-poll form's rules, and the poll items of a message's menu. Pure functions.
 */
import type { MessageRecord } from '@/messaging/conversation/messages.api';
import type { Poll, PollOption } from './polls.api';

/**
 * Whole percentages for the options' shares (0 to 1). In a single-choice poll the shares are
 * parts of one whole, so the rounded figures are made to add up to exactly 100 (largest
 * remainder first, earlier options winning ties); a multiple-choice poll's shares are each of
 * all voters and are rounded one by one. No votes: every option reads 0.
 */
export function pollPercentages(options: readonly Pick<PollOption, 'percentage_votes'>[], multiple: boolean): number[] {
  const exact = options.map((option) => Math.min(Math.max(Number(option.percentage_votes) || 0, 0), 1) * 100);
  if (multiple) return exact.map((value) => Math.round(value));
  const total = exact.reduce((sum, value) => sum + value, 0);
  if (total === 0) return exact.map(() => 0);
  const floors = exact.map((value) => Math.floor(value + 1e-9));
  let left = Math.round(total) - floors.reduce((sum, value) => sum + value, 0);
  const byRemainder = exact.map((value, index) => ({ index, remainder: value - floors[index]! })).sort((a, b) => b.remainder - a.remainder || a.index - b.index);
  for (const { index } of byRemainder) {
    if (left <= 0) break;
    floors[index]! += 1;
    left -= 1;
  }
  return floors;
}

export const hasVoted = (poll: Pick<Poll, 'voted_for'>) => (poll.voted_for?.length ?? 0) > 0;

/** Choices before voting, per poll id: one option id, or a list for a multiple-choice poll. */
export type PollSelections = Record<string, string | string[]>;

/**
 * Toggles an option. A single choice holds one option and a second click clears it; a multiple
 * choice adds or removes the option, and removing the last one drops the poll's entry.
 */
export function toggleSelection(selections: PollSelections, pollId: string | number, optionId: string | number, multiple: boolean): PollSelections {
  const key = String(pollId);
  const option = String(optionId);
  const next = { ...selections };
  const held = next[key];
  if (!multiple) {
    if (held === option) delete next[key];
    else next[key] = option;
    return next;
  }
  const list = Array.isArray(held) ? held : [];
  const changed = list.includes(option) ? list.filter((value) => value !== option) : [...list, option];
  if (changed.length) next[key] = changed;
  else delete next[key];
  return next;
}

/** The options chosen for a poll, in the order chosen. */
export function selectedOptions(selections: PollSelections, pollId: string | number): string[] {
  const held = selections[String(pollId)];
  return held === undefined ? [] : Array.isArray(held) ? held : [held];
}

// ---- the new-poll form -------------------------------------------------------------------------

/** The typed option can be added once it has more than one character. */
export const canAddOption = (typed: string) => typed.length > 1;

/** "Done" needs a question that is not blank and at least two options. */
export const pollFormComplete = (question: string, options: readonly string[]) => question.trim() !== '' && options.length >= 2;

/** Options can be removed while more than two remain. */
export const canRemoveOption = (count: number) => count > 2;

// ---- the message menu ----------------------------------------------------------------------------

export type PollMenuItem = 'deletePoll' | 'editPollOptions' | 'viewPollResults';

export interface PollMenuContext {
  /** The user created the chat. */
  chatCreator?: boolean;
  participantCount?: number;
}

/** The poll items of a poll message's menu, in order. */
export function pollMenuItems(message: MessageRecord, context: PollMenuContext): PollMenuItem[] {
  const poll = message.poll as Poll | undefined;
  if (!poll) return [];
  const rows: [PollMenuItem, boolean][] = [
    ['deletePoll', !!context.chatCreator],
    ['editPollOptions', !!context.chatCreator && (context.participantCount ?? 0) > 2],
    ['viewPollResults', hasVoted(poll)],
  ];
  return rows.filter(([, shown]) => shown).map(([item]) => item);
}
