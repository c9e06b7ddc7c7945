/**
 * Reacting to a message: "Manage reactions" opens the catalogue as a sheet, and the user's own
 * reaction under a message is taken back by a click. Each changes the message in place with the
 * summary the service answered; the caller redraws and caches its list.
 */
import { modalController } from '@ionic/vue';
import { storedSystemData } from '@/core/storage';
import type { MessageRecord } from '@/messaging/conversation/messages.api';
import ReactionSheet from './ReactionSheet.vue';
import { api_addReaction, api_getAllReactions, api_removeMyReaction, type CatalogueReaction } from './reactions.api';
import { mergeReactions } from './reactionSummary';

export const STORED_REACTIONS_KEY = 'stored_system_all_reactions';

/** The catalogue as the service has it now; the stored copy when no answer came. */
export async function loadReactionCatalogue(signal?: AbortSignal): Promise<CatalogueReaction[]> {
  const answer = await api_getAllReactions(signal);
  if (answer) {
    await storedSystemData.set(STORED_REACTIONS_KEY, answer.data);
    return answer.data;
  }
  return (await storedSystemData.get<CatalogueReaction[]>(STORED_REACTIONS_KEY)) ?? [];
}

/** Opens the reaction sheet for a message; true when a reaction was added. */
export async function manageReactions(chatId: string, message: MessageRecord): Promise<boolean> {
  const catalogue = await loadReactionCatalogue();
  const modal = await modalController.create({ component: ReactionSheet, componentProps: { catalogue }, cssClass: 'reaction-sheet-modal', breakpoints: [0, 0.5, 1], initialBreakpoint: 0.5 });
  await modal.present();
  const { data } = await modal.onDidDismiss<CatalogueReaction>();
  if (!data) return false;
  const answer = await api_addReaction(chatId, message.message_id, data.reaction_id);
  if (!answer) return false;
  message.reactions = mergeReactions(message.reactions, answer.data.reactions);
  return true;
}

/** Takes back the user's own reaction; true when the service did. */
export async function removeMyReaction(chatId: string, message: MessageRecord): Promise<boolean> {
  const answer = await api_removeMyReaction(chatId, message.message_id);
  if (!answer) return false;
  message.reactions = mergeReactions(message.reactions, answer.data.reactions);
  return true;
}
