/**
 * Choices and votes of the polls shown in conversations. Choices are held per poll id until the
 * user votes; while a poll's votes are under way it is marked as voting.
 */
import { reactive, ref } from 'vue';
import { api_votePoll, type Poll } from './polls.api';
import { selectedOptions, toggleSelection, type PollSelections } from './pollView';

export const pollSelections = ref<PollSelections>({});
export const votingPolls = reactive(new Set<string>());

export function choose(poll: Poll, optionId: string | number): void {
  pollSelections.value = toggleSelection(pollSelections.value, poll.poll_id, optionId, poll.is_multiple_choices);
}

/**
 * One vote per chosen option, in order, stopping at the first that yields nothing; then every
 * choice is cleared and `refresh` reads the poll again.
 */
export async function voteChosen(poll: Poll, refresh: () => Promise<unknown>): Promise<void> {
  const key = String(poll.poll_id);
  const chosen = selectedOptions(pollSelections.value, poll.poll_id);
  if (!chosen.length) return;
  votingPolls.add(key);
  try {
    for (const option of chosen) {
      if (!(await api_votePoll(poll.poll_id, option))) break;
    }
  } finally {
    // Also after a refusal: the poll as the service has it shows what went through.
    pollSelections.value = {};
    try {
      await refresh();
    } finally {
      votingPolls.delete(key);
    }
  }
}
