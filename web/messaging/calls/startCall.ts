/**
 * Starting a call: its room name, and the call started from a chat (remembered, announced in the
 * chat, then the call screen).
 */
import { storedAccount, storedSystemData } from '@/core/storage';
import { newRoomName } from '@/core/push';
import { sendActionMessage } from '@/messaging/actions/actionMessages';

/** "call_" + time in milliseconds + "_" + the caller + "_" + a short random base-36 text. */
export const roomName = newRoomName;

/** The call screen's address for calling these users in a new room. */
export function callAddress(to: readonly string[], room: string): string {
  return `/calls/call?to=${encodeURIComponent(to.join(','))}&crn=${encodeURIComponent(room)}`;
}

/** Announces a call in the chat and yields the address of the call screen to open. */
export async function startCallFromChat(chatId: string, callParticipants: readonly string[]): Promise<string> {
  const username = (await storedAccount.get<string>('stored_account_username')) ?? '';
  const room = roomName(username);
  await storedSystemData.set('stored_system_call_chat_id', chatId);
  await sendActionMessage(chatId, 'start_call');
  return callAddress(callParticipants, room);
}
