/**
 * Action messages: system lines in a chat ("Ann joined chat"), posted as ordinary messages whose
 * content carries an `action` instead of text, encrypted like any message of an encrypted chat.
 */
import { storedAccount } from '@/core/storage';
import { storedFullName } from '@/core/accountName';
import { encryptForChat } from '@/identity/crypto/content';
import { api_createMessage } from '@/messaging/conversation/messages.api';

export type ActionKind =
  | 'created_chat'
  | 'join_chat'
  | 'left_chat'
  | 'removed_user'
  | 'start_call'
  | 'leave_call'
  | 'money_transaction'
  | 'event_name'
  | 'event_description'
  | 'event_location'
  | 'event_time'
  | 'event_delete';

export interface ActionActor {
  username: string;
  fullname: string;
  avatar: string;
}

export interface ActionContent {
  user: ActionActor;
  action: ActionKind;
  /** Unix time in whole seconds, as decimal text. */
  timestamp: string;
}

/** The signed-in user as the actor: real names from the digital ID when the user has one. */
export async function currentActor(): Promise<ActionActor> {
  const [username, avatar, fullname] = await Promise.all([
    storedAccount.get<unknown>('stored_account_username'),
    storedAccount.get<unknown>('stored_account_avatar'),
    storedFullName(),
  ]);
  return {
    username: typeof username === 'string' ? username : '',
    fullname,
    avatar: typeof avatar === 'string' ? avatar : '',
  };
}

export function actionContent(action: ActionKind, actor: ActionActor, now = Date.now()): ActionContent {
  return { user: actor, action, timestamp: String(Math.floor(now / 1000)) };
}

/**
 * Posts an action into a chat. For an encrypted chat whose key this device cannot obtain it
 * throws and posts nothing; a create that yields nothing ends silently.
 */
export async function sendActionMessage(chatId: string, action: ActionKind, actor?: ActionActor): Promise<void> {
  const content = actionContent(action, actor ?? (await currentActor()));
  await api_createMessage(chatId, await encryptForChat(content, chatId));
}

/** The removed participant, not the remover, is the actor of `removed_user`. */
export function removedUserActor(participant: { user: string; user_data?: { fullname?: string | null; avatar?: string | null } }): ActionActor {
  return {
    username: participant.user,
    fullname: participant.user_data?.fullname ?? '',
    avatar: participant.user_data?.avatar ?? '',
  };
}
