// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  applyFrame, caughtUpList, collapseHashes, displayHtml, displayedTag, dividerBefore, linkTarget, messageMenuItems, messageRowKind, quoteTextHtml,
  readersOf, ReadReporter, storedTag,
} from './messageView';
import type { MessageRecord } from './messages.api';
import type { Poll } from '@/messaging/polls/polls.api';

const message = (fields: Partial<MessageRecord> & { content?: MessageRecord['content'] } = {}): MessageRecord => ({
  message_id: 7, chat: '42', author: 'bob', content: { text: 'hi' }, creation_datetime: 1_700_000_000, ...fields,
});

const poll = (fields: Partial<Poll> = {}): Poll => ({
  poll_id: 3, poll_name: 'Where?', is_anonymous: false, is_multiple_choices: false, options: [], voted_for: [], ...fields,
});

describe('message rows', () => {
  it.each([
    ['deleted with no text', message({ is_deleted: true, content: {} }), 'deleted'],
    ['poll whose poll is gone', message({ content: { text: 'Please take the poll:', poll: 3 } }), 'deletedPoll'],
    ['live poll', message({ content: { text: 'Please take the poll:', poll: 3 }, poll: poll() }), 'box'],
    ['action', message({ content: { action: 'join_chat', user: { username: 'bob' } } }), 'action'],
    ['media only', message({ content: { media: [{ type: 'image', url: 'x' }] } }), 'box'],
    ['empty content', message({ content: {} }), 'none'],
  ])('%s', (_name, record, kind) => expect(messageRowKind(record)).toBe(kind));

  it('shows the unread divider only at the last-read message while something is unread', () => {
    expect(dividerBefore(message({ message_id: 5 }), '5', 2)).toBe(true);
    expect(dividerBefore(message({ message_id: 5 }), 5, 0)).toBe(false);
    expect(dividerBefore(message({ message_id: 6 }), 5, 2)).toBe(false);
  });

  it('lists up to three readers other than the user, then "more"', () => {
    const readed_by = ['ann', 'c', 'd', 'e'].map((username) => ({ username, user_avatar: `/${username}.png` }));
    expect(readersOf(message({ readed_by }), 'ann')).toEqual({ avatars: ['/c.png', '/d.png', '/e.png'], more: false });
    expect(readersOf(message({ readed_by: [...readed_by, { username: 'f' }] }), 'ann').more).toBe(true);
  });
});

describe('the message menu', () => {
  const mine = { username: 'bob', chatIsPublic: false };
  const theirs = { username: 'ann', chatIsPublic: false };
  it.each([
    ['own text, private chat', message(), mine, ['forward', 'manageReactions', 'copy', 'quote', 'edit', 'delete']],
    ['other user, public chat, edited, bookmarked', message({ is_edited: true, is_bookmarked: true }), { username: 'ann', chatIsPublic: true },
      ['forward', 'manageReactions', 'copy', 'quote', 'reply', 'share', 'manageTags', 'removeBookmark', 'history', 'report']],
    // a voice message can be neither edited nor saved to the gallery
    ['own voice message', message({ content: { media: [{ type: 'audio', url: 'a.wav' }] } }), mine, ['forward', 'manageReactions', 'copy', 'delete']],
    ['other user image', message({ content: { media: [{ type: 'image', url: 'a.png' }] } }), theirs, ['forward', 'manageReactions', 'copy', 'reply', 'saveMedia', 'report']],
    // a forward is not forwarded again
    ['forward of a forward', message({ content: { forward: { chat: message() } } }), theirs, ['manageReactions', 'copy', 'reply', 'report']],
    ['poll message', message({ content: { text: 'Please take the poll:', poll: 1 }, poll: poll() }), mine, ['manageReactions', 'copy']],
    // poll items: deleting for the chat's creator, options only in a chat of more than two, results once voted
    ['poll, creator of a three-person chat, voted', message({ content: { text: 'Please take the poll:', poll: 1 }, poll: poll({ voted_for: [4] }) }),
      { ...mine, chatCreator: true, participantCount: 3 }, ['manageReactions', 'copy', 'deletePoll', 'editPollOptions', 'viewPollResults']],
    ['poll, creator of a two-person chat', message({ content: { text: 'Please take the poll:', poll: 1 }, poll: poll() }),
      { ...mine, chatCreator: true, participantCount: 2 }, ['manageReactions', 'copy', 'deletePoll']],
    ['poll, a member who voted', message({ content: { text: 'Please take the poll:', poll: 1 }, poll: poll({ voted_for: [4] }) }),
      { ...theirs, participantCount: 3 }, ['manageReactions', 'copy', 'viewPollResults']],
  ])('%s', (_name, record, context, items) => expect(messageMenuItems(record, context)).toEqual(items));
});

describe('message text', () => {
  it.each([
    ['see https://example.org/a?b=1 now', 'https://example.org/a?b=1'],
    ['visit www.example.org.', 'http://www.example.org'],
    ['mail example.com please', 'http://example.com'],
    ['FTP://files.example.net/x', 'FTP://files.example.net/x'],
  ])('makes links clickable in "%s"', (text, href) => {
    const html = displayHtml(text);
    const anchor = new DOMParser().parseFromString(html, 'text/html').querySelector('a')!;
    expect(anchor.getAttribute('href')).toBe(href);
    expect(anchor.getAttribute('target')).toBe('_blank');
  });

  it('never lets script, handlers or script addresses through', () => {
    const html = displayHtml('<img src=x onerror=alert(1)><script>alert(2)</script><a href="javascript:alert(3)">x</a><b onclick="y()">bold</b>');
    expect(html).not.toMatch(/onerror|onclick|<script|javascript:/i);
    expect(html).toContain('<b>bold</b>');
  });

  it('keeps an existing link as one link', () => {
    const html = displayHtml('<a href="https://example.org">https://example.org</a>');
    expect(html.match(/<a /g)).toHaveLength(1);
  });

  it('prefixes scheme-less matches only', () => {
    expect(linkTarget('www.a.de')).toBe('http://www.a.de');
    expect(linkTarget('https://a.de')).toBe('https://a.de');
  });

  it('quotes keep only inline formatting, with styles', () => {
    expect(quoteTextHtml('<div><span style="color: red">x</span><img src=y><iframe></iframe></div>')).toBe('<span style="color: red">x</span>');
  });
});

describe('tags', () => {
  it.each([
    ['###Summer Trip', '#Summer Trip', 'summer trip', '#summer_trip'],
    ['plain', 'plain', 'plain', '#plain'],
  ])('%s', (typed, kept, stored, shown) => {
    expect(collapseHashes(typed)).toBe(kept);
    expect(storedTag(typed)).toBe(stored);
    expect(displayedTag(stored)).toBe(shown);
  });
});

describe('live frames', () => {
  const list = () => [message({ message_id: 1 }), message({ message_id: 2 })];
  it.each([
    ['another chat', message({ chat: '9', message_id: 3 }), 'ignored', 2],
    ['a known id', message({ message_id: '2', content: { text: 'changed' } }), 'replaced', 2],
    ['a new message', message({ message_id: 3 }), 'appended', 3],
    ['a deletion of a shown message', message({ message_id: 2, is_deleted: true, content: {} }), 'replaced', 2],
    ['the chat was deleted', message({ message_id: null as never, content: { action: 'deleted chat' } }), 'leave', 2],
    ['another action', message({ message_id: null as never, content: { action: 'join_chat' } }), 'refetchChat', 2],
    ['nothing to show', message({ message_id: 4, content: {} }), 'ignored', 2],
  ])('%s', (_name, frame, kind, length) => {
    const messages = list();
    expect(applyFrame(messages, frame, '42').kind).toBe(kind);
    expect(messages).toHaveLength(length);
    if (kind === 'replaced') expect(messages[1]).toBe(frame);
  });
});

describe('catching up after the channel was away', () => {
  const ids = (list: MessageRecord[]) => list.map((m) => `${m.message_id}:${m.content.text ?? ''}`);
  it.each([
    ['missed messages come in, shown ones take the fetched record', [1, 2], [[1, 'one'], [2, 'two, edited'], [3, 'missed']], ['1:one', '2:two, edited', '3:missed']],
    ['a message posted after the answer stays', [1, 2, 4], [[1, 'one'], [2, 'two']], ['1:one', '2:two', '4:hi']],
    ['a shown message the service no longer lists, older than its newest, goes', [1, 2, 3], [[1, 'one'], [3, 'three']], ['1:one', '3:three']],
    ['an empty history keeps what is shown', [1], [], ['1:hi']],
  ] as const)('%s', (_name, shownIds, fetched, expected) => {
    const shown = shownIds.map((id) => message({ message_id: id }));
    const answer = fetched.map(([id, text]) => message({ message_id: String(id), content: { text } }));
    expect(ids(caughtUpList(shown, answer))).toEqual(expected);
  });
});

describe('read reports', () => {
  afterEach(() => vi.useRealTimers());

  it('sends at most one report per second, never backwards, only for members', async () => {
    vi.useFakeTimers();
    const sent: number[] = [];
    let member = true;
    const reporter = new ReadReporter(async (id) => (sent.push(id), { status: 200 }), () => member);
    reporter.seen(3);
    reporter.seen('5');
    await vi.advanceTimersByTimeAsync(1000);
    reporter.seen(4);
    await vi.advanceTimersByTimeAsync(1000);
    reporter.seen(5);
    await vi.advanceTimersByTimeAsync(1000);
    member = false;
    reporter.seen(9);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toEqual([5]);
    reporter.reset();
    member = true;
    reporter.seen(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toEqual([5, 2]);
  });

  it('a report without an answer does not count as reported', async () => {
    vi.useFakeTimers();
    const sent: number[] = [];
    const reporter = new ReadReporter(async (id) => (sent.push(id), undefined), () => true);
    reporter.seen(8);
    await vi.advanceTimersByTimeAsync(1000);
    reporter.seen(8);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toEqual([8, 8]);
  });
});
