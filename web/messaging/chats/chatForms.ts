/**
 * The rules of the chat forms: who may be picked, when "Create" is enabled, and what creation
 * and invitations send (with the content key wrapped for every public key of every member of a
 * secure chat).
 */
import { buildParticipantsKeys, contentKeyFromSpecificKey, generateContentKey } from '@/identity/crypto/content';
import type { ParticipantsKeys } from '@/identity/crypto/types';
import type { CreateChatBody } from './chats.api';

export const CHAT_NAME_MAX = 50;
export const CHAT_DESCRIPTION_MAX = 300;

/** A detected service contact, as the contacts screens store it. */
export interface ServiceContact {
  username: string;
  name: string;
  image?: string | null;
  phones?: { phone: string }[];
  emails?: { email: string }[];
}

/** Contacts whose lower-cased name contains the typed text. */
export function filterContacts(contacts: readonly ServiceContact[], text: string): ServiceContact[] {
  const wanted = text.toLowerCase();
  return contacts.filter((contact) => String(contact.name ?? '').toLowerCase().includes(wanted));
}

/** Adds a contact once, or removes it when it is already picked. */
export function togglePicked(picked: readonly string[], username: string): string[] {
  return picked.includes(username) ? picked.filter((name) => name !== username) : [...picked, username];
}

export interface ChatForm {
  personal: boolean;
  secure: boolean;
  participants: string[];
  name: string;
  description: string;
  avatar: string;
}

export function canCreateChat(form: ChatForm, username: string): boolean {
  if (form.personal) return form.participants.length > 0 && !form.participants.includes(username);
  return form.name.trim() !== '' && form.description.trim() !== '';
}

/**
 * The body of the create request; undefined when the keys could not be fetched (no answer).
 * A secure chat lists its creator among the participants and carries one wrapped key per public
 * key of every member.
 */
export async function createChatBody(form: ChatForm, username: string, signal?: AbortSignal): Promise<CreateChatBody | undefined> {
  const secure = form.personal && form.secure;
  const participants = secure ? [...form.participants.filter((name) => name !== username), username] : [...form.participants];
  const body: CreateChatBody = {
    chat_name: form.name,
    chat_description: form.description,
    chat_avatar: form.avatar,
    participants,
    is_public: !form.personal,
  };
  if (!secure) return body;
  const keys = await buildParticipantsKeys(participants, generateContentKey(), signal);
  if (!keys) return undefined;
  return { ...body, is_secure: true, participants_keys: keys };
}

/**
 * The keys that let invitees of a secure chat read it: the chat's own content key, unwrapped
 * from the user's entry of its `specific_key`, wrapped for every invitee's public keys.
 * Undefined for a chat that is not encrypted.
 */
export async function invitationKeys(
  specificKey: unknown,
  invitees: string[],
  signal?: AbortSignal,
): Promise<ParticipantsKeys | undefined> {
  if (specificKey === undefined || specificKey === null || specificKey === '') return undefined;
  const key = await contentKeyFromSpecificKey(specificKey);
  if (!key) throw new Error('The content key of this chat is not available on this device');
  return buildParticipantsKeys(invitees, key, signal);
}
