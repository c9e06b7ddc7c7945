/**
 * How a message's reaction summary follows what the service says. The service's summary is the
 * truth for counts and for the user's own choice; the order the chips already stand in is kept,
 * so that a count changing never makes the row under a message jump. New emojis join at the end.
 */
import type { MessageRecord, Reaction } from '@/messaging/conversation/messages.api';

export function mergeReactions(shown: readonly Reaction[] | undefined, fresh: readonly Reaction[] | undefined): Reaction[] {
  if (!fresh) return [...(shown ?? [])];
  const byEmoji = new Map<string, Reaction>();
  for (const reaction of fresh) {
    if (reaction.count > 0) byEmoji.set(reaction.emoji.emoji, reaction);
  }
  const merged: Reaction[] = [];
  for (const reaction of shown ?? []) {
    const kept = byEmoji.get(reaction.emoji.emoji);
    if (!kept) continue;
    merged.push(kept);
    byEmoji.delete(reaction.emoji.emoji);
  }
  return [...merged, ...byEmoji.values()];
}

/** A newer record of a shown message (a live frame) takes its place, with the reactions merged in. */
export function mergedRecord(shown: MessageRecord, fresh: MessageRecord): MessageRecord {
  fresh.reactions = mergeReactions(shown.reactions, fresh.reactions);
  return fresh;
}

/** The user's own reaction on a message, if any: the only one the user can take back. */
export function myReaction(message: MessageRecord): Reaction | undefined {
  return message.reactions?.find((reaction) => reaction.is_my);
}
