/**
 * How an action message reads in a conversation: the actor's name followed by the action's text.
 * The spaced forms come from the service; an unknown action shows the actor's name alone.
 */
const ACTION_TEXT_KEYS: Record<string, string> = {
  'left chat': 'chat.chat.left_chat',
  left_chat: 'chat.chat.left_chat',
  'joined chat': 'chat.chat.joined_chat',
  join_chat: 'chat.chat.joined_chat',
  start_call: 'chat.chat.started_call',
  leave_call: 'chat.chat.leaved_call',
  removed_user: 'chat.chat.removed_from_chat',
  money_transaction: 'chat.chat.transfered_money',
  event_name: 'chat.chat.changed_event_name',
  event_description: 'chat.chat.changed_event_description',
  event_location: 'chat.chat.changed_event_location',
  event_time: 'chat.chat.changed_event_time',
  event_delete: 'chat.chat.deleted_event',
  created_chat: 'chat.chat.created_chat',
  'created chat': 'chat.chat.created_chat',
};

/** The catalogue key of an action's text; undefined for actions without one. */
export const actionTextKey = (action: string): string | undefined => ACTION_TEXT_KEYS[action];

export function actorName(user: { username?: string; fullname?: string } | undefined): string {
  return user?.fullname?.trim() || user?.username || '';
}
