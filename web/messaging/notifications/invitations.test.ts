import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Source } from './notificationList';

const calls: string[] = [];
const answer = (name: string) => vi.fn(async (id: unknown) => (calls.push(`${name} ${String(id)}`), { status: 200, data: {} }));
const chats = { api_acceptChatInvitation: answer('accept chat'), api_rejectChatInvitation: answer('reject chat') };
const others = {
  api_acceptBlogInvitation: answer('accept blog'),
  api_rejectBlogInvitation: answer('reject blog'),
  api_acceptEventInvitation: answer('accept event'),
  api_rejectEventInvitation: answer('reject event'),
};
const actions = { sendActionMessage: vi.fn(async (chatId: string, action: string) => void calls.push(`post ${action} into ${chatId}`)) };
vi.mock('@/messaging/chats/chats.api', () => chats);
vi.mock('./notifications.api', () => others);
vi.mock('@/messaging/actions/actionMessages', () => actions);

const { acceptInvitation, rejectInvitation } = await import('./invitations');

const chat = { field: 'chat_invite', value: { invite_id: 1, chat_id: '5', chat_name: 'c', is_public: false } } as const satisfies Source;
const blog = { field: 'blog_invite', value: { invite_id: 2, blog_id: 3, blog_name: 'b', is_public: true } } as const satisfies Source;
const event = { field: 'event_invite', value: { invite_id: 3, event_id: 4, event_name: 'e', is_public: true } } as const satisfies Source;

beforeEach(() => {
  calls.length = 0;
  vi.clearAllMocks();
});

describe('answering invitations', () => {
  it.each([
    ['chat', chat, ['accept chat 5', 'post join_chat into 5'], '/chats/chat/5', ['reject chat 5']],
    ['blog', blog, ['accept blog 3'], '/blogs/blog/3', ['reject blog 3']],
    ['event', event, ['accept event 4'], '/events/event/4', ['reject event 4']],
  ])('a %s invitation accepted, then rejected', async (_name, source, accepted, target, rejected) => {
    expect(await acceptInvitation(source)).toBe(target);
    expect(calls).toEqual(accepted);
    calls.length = 0;
    expect(await rejectInvitation(source)).toBe(true);
    expect(calls).toEqual(rejected);
  });

  it('a chat joined is opened even when its "joined" line cannot be posted; no answer opens nothing', async () => {
    actions.sendActionMessage.mockRejectedValueOnce(new Error('no key on this device'));
    expect(await acceptInvitation(chat)).toBe('/chats/chat/5');
    chats.api_acceptChatInvitation.mockResolvedValueOnce(undefined as never);
    expect(await acceptInvitation(chat)).toBeNull();
    expect(actions.sendActionMessage).toHaveBeenCalledTimes(1);
    others.api_rejectEventInvitation.mockResolvedValueOnce(undefined as never);
    expect(await rejectInvitation(event)).toBe(false);
  });
});
