/**
 * What a click on a push notification (or on one of its action buttons) does. The pair of the
 * payload's `notificationType` and the clicked `actionId` decides: most pairs open a screen through
 * the push-link store, marking a chat read asks the feature that owns chats, the rest do nothing.
 */
import { log } from '@/core/log';
import { newRoomName } from './roomName';

/** The service's payload (`notification.additionalData`); every member may be absent. */
export interface PushPayload {
  notificationType?: string;
  chat_id?: string | number;
  message_id?: string | number;
  blog_id?: string | number;
  post_id?: string | number;
  comment_id?: string | number;
  event_id?: string | number;
  sender?: string;
  room_name?: string;
  username?: string;
  current_user?: string;
  [member: string]: unknown;
}

export interface PushClickEvent {
  notification?: { additionalData?: PushPayload | null } | null;
  result?: { actionId?: string | null } | null;
}

export type PushClickEffect =
  | { kind: 'link'; link: string }
  | { kind: 'markChatRead'; chatId: string }
  | { kind: 'nothing' };

/** No action button: a click on the notification itself. */
export const NO_ACTION = 'none';

type Rule = (payload: PushPayload, now: () => number) => PushClickEffect;

const text = (value: unknown) => (value === undefined || value === null ? '' : String(value));
const link = (path: string): PushClickEffect => ({ kind: 'link', link: path });
const nothing: Rule = () => ({ kind: 'nothing' });

const chatLink: Rule = (p) => link(`/chats/chat/${text(p.chat_id)}`);
const postLink = (p: PushPayload) => `/blogs/blog/${text(p.blog_id)}/post/${text(p.post_id)}`;
const eventLink: Rule = (p) => link(`/events/event/${text(p.event_id)}`);
const notificationsLink: Rule = () => link('/notifications');
const answerCall: Rule = (p) => link(`/calls/call?from=${text(p.sender)}&crn=${text(p.room_name)}`);

/** notificationType → actionId (or NO_ACTION) → effect. Pairs missing here do nothing. */
export const PUSH_CLICK_TABLE: Readonly<Record<string, Readonly<Record<string, Rule>>>> = {
  new_message: {
    [NO_ACTION]: chatLink,
    new_chat_message_go_to_message: (p) => link(`/chats/chat/${text(p.chat_id)}#${text(p.message_id)}`),
    new_chat_message_mark_as_read: (p) => ({ kind: 'markChatRead', chatId: text(p.chat_id) }),
  },
  new_comment: {
    [NO_ACTION]: (p) => link(postLink(p)),
    new_post_comment_go_to_comment: (p) => link(`${postLink(p)}#${text(p.comment_id)}`),
  },
  new_invite_blog: {
    [NO_ACTION]: notificationsLink,
    blog_invite_accept: (p) => link(`/blogs/blog/${text(p.blog_id)}`),
    blog_invite_decline: nothing,
  },
  new_invite_event: {
    [NO_ACTION]: notificationsLink,
    event_invite_accept: eventLink,
  },
  new_invite_chat: {
    [NO_ACTION]: notificationsLink,
    chat_invite_accept: chatLink,
  },
  incomming_call: {
    [NO_ACTION]: answerCall,
    incoming_call_accept: answerCall,
    incoming_call_decline: nothing,
  },
  missed_call: {
    [NO_ACTION]: () => link('/calls'),
    missed_call_call_back: (p, now) => link(`/calls/call?to=${text(p.username)}&crn=${newRoomName(text(p.current_user), now())}`),
    missed_call_dismiss: nothing,
  },
  event_will_begin: {
    [NO_ACTION]: eventLink,
    event_start_soon_go_to_event: eventLink,
    event_will_begin_do_not_remind: nothing,
  },
  event_started: {
    [NO_ACTION]: eventLink,
    go_to_event: eventLink,
  },
};

/**
 * The effect of a click event (an object or its JSON text). A text that is not JSON is logged and
 * does nothing, as does a payload without `additionalData` or a pair outside the table.
 */
export function pushClickEffect(event: unknown, now: () => number = Date.now): PushClickEffect {
  let parsed: unknown = event;
  if (typeof event === 'string') {
    try {
      parsed = JSON.parse(event) as unknown;
    } catch (error) {
      log(error, 'Error during parsing push_event_data');
      return { kind: 'nothing' };
    }
  }
  const click = (parsed ?? {}) as PushClickEvent;
  const payload = click.notification?.additionalData;
  if (!payload || typeof payload !== 'object') return { kind: 'nothing' };
  const actionId = click.result?.actionId || NO_ACTION;
  const rules = Object.hasOwn(PUSH_CLICK_TABLE, text(payload.notificationType)) ? PUSH_CLICK_TABLE[text(payload.notificationType)]! : undefined;
  const rule = rules && Object.hasOwn(rules, actionId) ? rules[actionId] : undefined;
  return rule ? rule(payload, now) : { kind: 'nothing' };
}

export type MarkChatRead = (chatId: string) => Promise<unknown>;
let markChatRead: MarkChatRead | undefined;

/** The chat feature registers how a chat is marked read (the mark-as-read action). */
export function setPushMarkChatReadHandler(handler: MarkChatRead): () => void {
  markChatRead = handler;
  return () => {
    if (markChatRead === handler) markChatRead = undefined;
  };
}

/**
 * Runs a click: links go to `setLink` (the push-link store's `setPnLink`). Failures of the
 * mark-as-read action are raised here and end the handling.
 */
export async function runPushClick(event: unknown, setLink: (link: string) => void): Promise<void> {
  const effect = pushClickEffect(event);
  if (effect.kind === 'link') setLink(effect.link);
  else if (effect.kind === 'markChatRead') {
    if (!markChatRead) {
      log('no chat feature is registered to mark the chat read', 'push - runPushClick()');
      return;
    }
    await markChatRead(effect.chatId);
  }
}
