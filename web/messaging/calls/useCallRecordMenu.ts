/**
 * The row menu of a call record, shared by the history and the search: which items, in which
 * order, and what each does. The details sheet's state lives here too.
 */
import { ref } from 'vue';
import { useRouter } from 'vue-router';
import { t } from '@/core/i18n';
import { log } from '@/core/log';
import { openMenu, type MenuItem } from '@/ui/menus';
import { profilePath } from '@/social/users/userLinks';
import type { CallRecord } from './calls.api';
import { callBackAddress, callDetails, rejoinAddress, removeCallRecord } from './callActions';
import { callStatus } from './callHistory';

export type CallRecordMenuItem = 'rejoin' | 'callBack' | 'details' | 'remove';

/** The history leads with rejoining a call under way (else calling back); the search with details. */
export function callRecordMenuItems(call: CallRecord, where: 'history' | 'search'): CallRecordMenuItem[] {
  if (where === 'search') return ['details', 'callBack', 'remove'];
  return [callStatus(call) === 'active' ? 'rejoin' : 'callBack', 'details', 'remove'];
}

export function useCallRecordMenu(options: {
  where: 'history' | 'search';
  me: () => string;
  signal: AbortSignal;
  removed: (call: CallRecord) => unknown;
}) {
  const router = useRouter();
  const section = options.where === 'history' ? 'calls' : 'callssearch';
  const details = ref<CallRecord | null>(null);
  const detailsOpen = ref(false);

  async function showDetails(call: CallRecord): Promise<void> {
    details.value = null;
    detailsOpen.value = true;
    const fresh = await callDetails(call, options.signal);
    if (fresh) details.value = fresh;
    else detailsOpen.value = false;
  }

  const effects: Record<CallRecordMenuItem, (call: CallRecord) => unknown> = {
    rejoin: (call) => router.push(rejoinAddress(call)),
    callBack: (call) => router.push(callBackAddress(call, options.me())),
    details: showDetails,
    remove: async (call) => {
      if (await removeCallRecord(call, options.signal)) await options.removed(call);
    },
  };
  const texts: Record<CallRecordMenuItem, string> = {
    rejoin: 'calls.calls.rejoin',
    callBack: `${section}.${section}.call_back`,
    details: `${section}.${section}.details`,
    remove: `${section}.${section}.remove_from_call_history`,
  };

  function open(call: CallRecord): void {
    const items: MenuItem[] = callRecordMenuItems(call, options.where).map((item) => ({
      text: t(texts[item]),
      destructive: item === 'remove',
      cssClass: `call-record-menu__${item}`,
      run: () => effects[item](call),
    }));
    openMenu(t(`${section}.${section}.actions_for_the_call_record`), items, 'call-record-menu').catch((error: unknown) =>
      log(error, `Calls - record menu failed:`),
    );
  }

  function openProfile(username: string): void {
    detailsOpen.value = false;
    void router.push(profilePath(username, options.me()));
  }

  return { open, details, detailsOpen, openProfile };
}
