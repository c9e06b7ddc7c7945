import { describe, expect, it } from 'vitest';
import { screenTrackBody } from './screenTracking';

describe('screenTrackBody', () => {
  it.each([
    ['/chats/chat/create', { type: 'all' }],
    ['/blogs/blog/7/post/create', { type: 'all' }],
    ['/chats/chat/12/details', { type: 'chat', type_id: 12 }],
    ['/chats/chat/12#340', { type: 'chat', type_id: 12 }],
    ['/chats/chat/12?highlight=1', { type: 'chat', type_id: 12 }],
    ['/blogs/blog/7', { type: 'blog', type_id: 7 }],
    ['/blogs/blog/7/details', { type: 'blog', type_id: 7 }],
    ['/blogs/blog/create', { type: 'all' }],
    ['/blogs/blog/7/post/9', { type: 'post', type_id: 9 }],
    ['/blogs/blog/7/post/9#15', { type: 'post', type_id: 9 }],
    ['/calls/call?from=bob&crn=call_1700000000000_alice_k3j9', { type: 'call', call_user: 'alice' }],
    ['/calls/call?to=bob', { type: 'call' }],
    ['/calls/call?crn=call_17', { type: 'call' }],
    ['/calls', { type: 'all' }],
    ['/timeline', { type: 'all' }],
    // a piece without leading digits carries no id
    ['/chats/chat/abc', { type: 'chat' }],
    // "/chat/" wins over later rules
    ['/chats/chat/5/blog/3', { type: 'chat', type_id: 5 }],
  ])('%s', (path, body) => {
    expect(screenTrackBody(path)).toEqual(body);
  });

  it('decodes the room name from the query', () => {
    expect(screenTrackBody('/calls/call?crn=call_1_j%C3%BCrgen_x')).toEqual({ type: 'call', call_user: 'jürgen' });
  });
});
