/**
 * The call screen's state and steps: what its address asks for (answer, place or rejoin a call),
 * the people in it, the `call` channel that tells when the call ended elsewhere, and the meeting
 * with its join and leave times. The screen draws it and hands in the meeting's frame holder.
 */
import { computed, onBeforeUnmount, ref, shallowRef } from 'vue';
import { useRoute, useRouter } from 'vue-router';
import { useIonRouter } from '@ionic/vue';
import { log } from '@/core/log';
import { openCallChannel } from '@/core/realtime';
import { storedAccount, storedSystemData } from '@/core/storage';
import { avatarOrDefault } from '@/ui/avatars';
import { sendActionMessage } from '@/messaging/actions/actionMessages';
import { fetchUserProfile } from '@/social/users/profile';
import { api_addCallToHistory, api_pushNewCall, api_updateCall, type CallUser } from './calls.api';
import { CallChannelKeeper, isEndOfCall } from './callChannel';
import { meetingDuration, participantsLabel } from './callHistory';
import { callMode, meetingDisplayName } from './callScreen';
import { openMeeting, type Meeting } from './meeting';
import { roomName } from './startCall';

export const CALL_CHAT_KEY = 'stored_system_call_chat_id';

export function useCall() {
  const route = useRoute();
  const router = useRouter();
  const ionRouter = useIonRouter();
  const controller = new AbortController();
  const signal = controller.signal;

  const username = ref('');
  const email = ref('');
  const displayName = ref('');
  const room = ref('');
  const others = ref<string[]>([]);
  const othersInfo = ref<CallUser[]>([]);
  const label = computed(() => participantsLabel(othersInfo.value));
  const calling = ref(false);
  const incoming = ref(false);
  const meetingShown = ref(false);
  const joinedAt = ref<number | undefined>(undefined);
  const leftAt = ref<number | undefined>(undefined);
  const meeting = shallowRef<Meeting | undefined>(undefined);
  let meetingHolder: HTMLElement | undefined;
  let finished = false;

  // A call that ended elsewhere ends here too. Whoever was in the meeting reports how long they were,
  // as on hanging up: otherwise only the one who hung up would have a duration in the history.
  const channel = new CallChannelKeeper(openCallChannel, (frame) => {
    if (!isEndOfCall(frame, room.value)) return;
    const ending = joinedAt.value !== undefined ? endMeeting() : leaveTo('/calls');
    ending.catch((error: unknown) => log(error, 'Call - ending the call failed:'));
  });

  function reset(): void {
    meeting.value?.dispose();
    meeting.value = undefined;
    calling.value = false;
    incoming.value = false;
    meetingShown.value = false;
    joinedAt.value = undefined;
    leftAt.value = undefined;
  }

  /** Leaves for the history as the new root; the screen is done. */
  async function leaveTo(path: string): Promise<void> {
    if (finished) return;
    finished = true;
    reset();
    channel.stop();
    ionRouter.navigate(path, 'root', 'replace');
  }

  /** Each person's profile; a lookup that fails leaves the name out. */
  function loadInfo(names: readonly string[]): Promise<CallUser[]> {
    return Promise.all(
      names.map(async (name): Promise<CallUser> => {
        try {
          const profile = await fetchUserProfile(name, signal);
          return { username: name, avatar: avatarOrDefault(profile?.avatar, 420), first_name: profile?.first_name, last_name: profile?.last_name };
        } catch (error) {
          log(error, `Call - profile of ${name} failed:`);
          return { username: name, avatar: avatarOrDefault(null, 420) };
        }
      }),
    );
  }

  function attachMeeting(holder: HTMLElement | undefined): void {
    meetingHolder = holder;
  }

  async function showMeeting(): Promise<void> {
    meetingShown.value = true;
    if (!meetingHolder) throw new Error('The call screen has no place for the meeting.');
    const opened = await openMeeting(room.value, meetingHolder, { displayName: displayName.value, email: email.value });
    if (finished) {
      opened.dispose();
      return;
    }
    meeting.value = opened;
    opened.addListener('videoConferenceJoined', () => {
      joinedAt.value = Date.now();
      calling.value = false;
    });
    opened.addListener('readyToClose', () => void endMeeting());
  }

  /** The meeting was left: announce it in the chat it came from, report the duration, go back. */
  async function endMeeting(): Promise<void> {
    if (finished) return;
    leftAt.value = Date.now();
    const duration = meetingDuration(joinedAt.value, leftAt.value);
    try {
      const chatId = await storedSystemData.get<string>(CALL_CHAT_KEY);
      if (chatId) {
        await sendActionMessage(chatId, 'leave_call');
        await storedSystemData.remove(CALL_CHAT_KEY);
      }
      await api_updateCall(room.value, { is_ended: true, duration }, signal);
    } finally {
      await leaveTo('/calls');
    }
  }

  async function decline(): Promise<void> {
    try {
      await api_updateCall(room.value, { is_accepted: false, is_dropped: true, is_ended: true }, signal);
    } finally {
      await leaveTo('/calls');
    }
  }

  async function accept(): Promise<void> {
    await api_updateCall(room.value, { is_accepted: true, is_dropped: false, is_ended: false }, signal);
    incoming.value = false;
    await showMeeting();
  }

  /** Rings more people into the same room ("Done" of the contact picker). */
  async function invite(usernames: readonly string[]): Promise<void> {
    const fresh = usernames.filter((name) => name !== username.value && !others.value.includes(name));
    if (!fresh.length) return;
    await api_pushNewCall(fresh, room.value, signal);
    others.value = [...others.value, ...fresh];
    othersInfo.value = [...othersInfo.value, ...(await loadInfo(fresh))];
  }

  async function enter(): Promise<void> {
    username.value = (await storedAccount.get<string>('stored_account_username')) ?? '';
    email.value = (await storedAccount.get<string>('stored_account_main_email')) ?? '';
    displayName.value = meetingDisplayName({
      username: username.value,
      first_name: await storedAccount.get<string>('stored_account_first_name'),
      last_name: await storedAccount.get<string>('stored_account_last_name'),
    });

    const mode = callMode(route.query, username.value);
    switch (mode.kind) {
      case 'incoming':
        room.value = mode.room;
        others.value = [mode.from];
        othersInfo.value = await loadInfo(others.value);
        await api_updateCall(room.value, { is_accepted: true }, signal);
        incoming.value = true;
        break;
      case 'outgoing': {
        // The room is always made here, so a reloaded or shared address never reuses an old one.
        room.value = roomName(username.value);
        others.value = mode.to;
        await router.replace({ query: { ...route.query, crn: room.value } });
        othersInfo.value = await loadInfo(others.value);
        await api_pushNewCall(others.value, room.value, signal);
        await api_addCallToHistory(room.value, others.value, signal);
        calling.value = true;
        break;
      }
      case 'rejoin':
        room.value = mode.room;
        others.value = mode.users;
        othersInfo.value = await loadInfo(others.value);
        break;
      case 'invalid':
        await leaveTo('/calls');
        return;
    }
    void channel.start();
    if (!incoming.value) await showMeeting();
  }

  onBeforeUnmount(() => {
    finished = true;
    controller.abort();
    channel.stop();
    meeting.value?.dispose();
  });

  return {
    username, room, others, othersInfo, label, calling, incoming, meetingShown, joinedAt, leftAt,
    enter, accept, decline, invite, attachMeeting, leaveTo,
  };
}
