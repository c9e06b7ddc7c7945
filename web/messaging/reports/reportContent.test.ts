import { describe, expect, it } from 'vitest';
import { contentReport, tagReport } from './reportContent';

const HOST = 'https://web.example';

describe('what a report says about its item', () => {
  const message = { message_id: 123, chat: 7, author: 'ben', content: { text: 'buy now' } };
  it.each([
    ['message', message, { type: 'message', instance: `${HOST}/chats/chat/7/#123`, id: 123 }],
    // the first identifier wins: a comment also names its blog
    ['comment', { comment_id: 5, blog_id: 2, post: 9 }, { type: 'comment', instance: `${HOST}/blogs/blog/2/post/9/#5`, id: 5 }],
    ['post', { post_id: 9, blog: 2, blog_id: 2 }, { type: 'post', instance: `${HOST}/blogs/blog/2/post/9`, id: 9 }],
    ['event', { event_id: 'e1', chat_id: 4 }, { type: 'event', instance: `${HOST}/events/event/e1`, id: 'e1' }],
    ['blog', { blog_id: 2 }, { type: 'blog', instance: `${HOST}/blogs/blog/2`, id: 2 }],
    ['chat', { chat_id: '4', chat_name: 'Club' }, { type: 'chat', instance: `${HOST}/chats/chat/4`, id: '4' }],
  ])('a %s', (_kind, item, expected) => {
    const report = contentReport(item, 'spam', HOST);
    expect(report).toEqual({ ...expected, comment: `spam\n\n${JSON.stringify(item)}` });
  });

  it('nothing for an item without a known identifier', () => {
    expect(contentReport({ username: 'ben' }, 'spam', HOST)).toBeNull();
  });

  it('a misleading tag names the tag first, then the reason and the item; blogs and chats carry no tags', () => {
    expect(tagReport(message, 'cats', 'no cats here', HOST)).toEqual({
      type: 'message',
      instance: `${HOST}/chats/chat/7/#123`,
      id: 123,
      tag: 'cats',
      comment: `#cats\n\nno cats here\n\n${JSON.stringify(message)}`,
    });
    expect(tagReport({ blog_id: 2 }, 'cats', 'x', HOST)).toBeNull();
    expect(tagReport({ chat_id: 4 }, 'cats', 'x', HOST)).toBeNull();
  });
});
