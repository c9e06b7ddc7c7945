/**
 * What the poll sheets do, shared by the conversation (chat menu and message menu) and the chat's
 * poll management screen: create, change options, view results, delete.
 */
import { modalController } from '@ionic/vue';
import { confirmAction } from '@/core/dialogs';
import { t } from '@/core/i18n';
import CreatePollSheet from './components/CreatePollSheet.vue';
import PollOptionsSheet from './components/PollOptionsSheet.vue';
import PollResultsSheet from './components/PollResultsSheet.vue';
import { api_addPollOption, api_createPoll, api_deletePoll, api_getPollResults, api_removePollOption, type Poll, type PollOption } from './polls.api';

/** What the new-poll sheet closes with. */
export interface PollForm {
  question: string;
  description: string;
  anonymous: boolean;
  multiple: boolean;
  options: string[];
}

async function presentSheet<T>(component: unknown, componentProps: Record<string, unknown>, cssClass: string): Promise<{ data?: T; role?: string }> {
  const modal = await modalController.create({ component: component as never, componentProps, cssClass });
  await modal.present();
  return modal.onDidDismiss<T>();
}

/** The new-poll sheet, then the poll is created; its id, or null when the sheet was closed. */
export async function createPollFromSheet(chatId: string): Promise<string | number | null> {
  const { data, role } = await presentSheet<PollForm>(CreatePollSheet, {}, 'create-poll-modal');
  if (role !== 'done' || !data) return null;
  const options = data.options.filter((option) => option.trim() !== '');
  const description = data.description.trim();
  const answer = await api_createPoll({
    options_add: options,
    is_anonymous: data.anonymous,
    is_multiple_choices: data.multiple,
    chat: chatId,
    poll_name: data.question,
    poll_description: description ? data.description : null,
  });
  return answer ? answer.data.poll_id : null;
}

/** The option sheet of a poll; `changed` runs after each add or remove the service accepted. */
export async function editPollOptions(poll: Poll, changed: (options: PollOption[]) => unknown): Promise<void> {
  let options = [...poll.options];
  await presentSheet(
    PollOptionsSheet,
    {
      initial: options,
      addOption: async (name: string) => {
        const answer = await api_addPollOption(poll.poll_id, name);
        if (!answer) return undefined;
        options = [...options, answer.data];
        await changed(options);
        return answer.data;
      },
      removeOption: async (option: PollOption) => {
        if (!(await api_removePollOption(poll.poll_id, option.option_id))) return false;
        options = options.filter((kept) => kept.option_id !== option.option_id);
        await changed(options);
        return true;
      },
    },
    'poll-options-modal',
  );
}

/** Fetches the results and shows them; `anonymousLabel` heads an anonymous poll's sheet. */
export async function viewPollResults(pollId: string | number, anonymousLabel: string, openProfile: (username: string) => void): Promise<void> {
  const answer = await api_getPollResults(pollId);
  if (!answer) return;
  await presentSheet(PollResultsSheet, { results: answer.data, anonymousLabel, openProfile }, 'poll-results-modal');
}

/** Asks, then deletes the poll; true when it is gone. */
export async function deletePoll(pollId: string | number): Promise<boolean> {
  if (!(await confirmAction(t('chat.chat.are_you_sure_you_want_to_delete_this_poll'), t('chat.chat.confirm')))) return false;
  return !!(await api_deletePoll(pollId));
}
