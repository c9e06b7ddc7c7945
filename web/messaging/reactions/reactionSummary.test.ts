import { describe, expect, it } from 'vitest';
import { applyFrame } from '@/messaging/conversation/messageView';
import type { MessageRecord, Reaction } from '@/messaging/conversation/messages.api';
import { mergeReactions, myReaction } from './reactionSummary';

// "👍2*" is the thumbs-up with count 2, chosen by the user.
function parse(text: string): Reaction[] {
  return text.split(' ').filter(Boolean).map((item) => {
    const [, emoji, count, mine] = /^(\D+?)(\d+)(\*?)$/u.exec(item)!;
    return { emoji: { emoji: emoji! }, count: Number(count), is_my: mine === '*' };
  });
}
const show = (reactions: Reaction[] | undefined) => (reactions ?? []).map((r) => `${r.emoji.emoji}${r.count}${r.is_my ? '*' : ''}`).join(' ');

const record = (reactions?: Reaction[]): MessageRecord => ({ message_id: 7, chat: '42', author: 'bob', content: { text: 'hi' }, creation_datetime: 1, reactions });

describe('reaction counts from the channel', () => {
  it.each([
    ['a first reaction arrives', '', '👍1', '👍1'],
    ['the count grows; the user chose it too', '👍1', '👍2*', '👍2*'],
    // the service may order by first choice; what is shown keeps its place
    ['shown order is kept', '❤️1 👍1', '👍2 ❤️1', '❤️1 👍2'],
    ['a new emoji joins at the end', '👍1*', '🔥1 👍1*', '👍1* 🔥1'],
    ['the user changed their reaction', '👍2* ❤️1', '👍1 ❤️2*', '👍1 ❤️2*'],
    ['a taken-back reaction disappears', '👍1* ❤️1', '❤️1', '❤️1'],
    ['a count of zero is not shown', '👍1', '👍0 🔥1', '🔥1'],
    ['everything taken back', '👍1*', '', ''],
  ])('%s', (_name, shown, frame, expected) => {
    const messages = [record(parse(shown))];
    expect(applyFrame(messages, record(parse(frame)), '42').kind).toBe('replaced');
    expect(show(messages[0]!.reactions)).toBe(expected);
  });

  it('keeps what is shown when a record carries no summary', () => {
    expect(show(mergeReactions(parse('👍1*'), undefined))).toBe('👍1*');
  });

  it('finds the one reaction the user can take back', () => {
    expect(myReaction(record(parse('👍1 ❤️2*')))?.emoji.emoji).toBe('❤️');
    expect(myReaction(record(parse('👍1')))).toBeUndefined();
  });
});
