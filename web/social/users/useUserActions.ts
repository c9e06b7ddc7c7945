/**
 * What every screen that lists people offers for one of them: the profile, a call, a new chat and
 * the chats already shared with that user. Requests run under the calling screen's signal.
 */
import { toastController } from '@ionic/vue';
import { useRouter } from 'vue-router';
import { t } from '@/core/i18n';
import { storedAccount } from '@/core/storage';
import { openMenu } from '@/ui/menus';
import { api_createChat, api_getPersonalChatsWithUser } from '@/messaging/chats/chats.api';
import { callAddress, roomName } from '@/messaging/calls/startCall';
import { profilePath } from './userLinks';

const TOAST_MS = 5000;
const chatPath = (chatId: string | number) => `/chats/chat/${encodeURIComponent(String(chatId))}`;

export function useUserActions(signal: AbortSignal) {
  const router = useRouter();
  const me = storedAccount.get<string>('stored_account_username').then((name) => name ?? '');

  async function viewProfile(username: string): Promise<void> {
    await router.push(profilePath(username, await me));
  }

  async function makeCall(username: string): Promise<void> {
    await router.push(callAddress([username], roomName(await me)));
  }

  /** A personal chat with the user alone; nothing for oneself. */
  async function startNewChat(username: string): Promise<void> {
    if (username === (await me)) return;
    const answer = await api_createChat(
      { chat_name: '', chat_description: '', chat_avatar: '', participants: [username], is_public: false },
      signal,
    );
    const chatId = answer?.data?.chat_id;
    if (chatId !== undefined && chatId !== null) await router.push(chatPath(chatId));
  }

  /** Lists the personal chats shared with the user under "Existing chats"; choosing one opens it. */
  async function openExistingChat(username: string): Promise<void> {
    const answer = await api_getPersonalChatsWithUser(username, signal);
    if (!answer) return;
    const chats = Array.isArray(answer.data) ? answer.data : [];
    if (chats.length === 0) {
      const toast = await toastController.create({
        message: t('components.user-actions.you_have_no_chats_with_this_user_yet'),
        duration: TOAST_MS,
        position: 'bottom',
      });
      await toast.present();
      return;
    }
    await openMenu(
      t('components.user-actions.existing_chats'),
      chats.map((chat) => ({
        text: chat.chat_name?.trim() || t('components.user-actions.personal_chat'),
        run: () => router.push(chatPath(chat.chat_id)),
      })),
      'existing-chats-menu',
    );
  }

  return { me, viewProfile, makeCall, startNewChat, openExistingChat };
}

export type UserActions = ReturnType<typeof useUserActions>;
