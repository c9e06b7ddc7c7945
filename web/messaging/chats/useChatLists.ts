/**
 * The four chat lists of the chat-list screen: cache first, refetched every 10 s while the screen
 * is visible, the counters' unread numbers and last messages applied, and the actions that change
 * a chat in every list that holds it.
 */
import { computed, ref, type Ref } from 'vue';
import { storedChats } from '@/core/storage';
import { counters } from '@/core/realtime/counters';
import { useCachedList, type CachedList, type ReloadType } from '@/core/lists/useCachedList';
import { useViewVisibility } from '@/core/lists/viewVisibility';
import {
  api_getEventChats,
  api_getFavoriteChats,
  api_getPersonalChats,
  api_getPublicChats,
  type ChatRecord,
} from './chats.api';
import {
  applyChatCounters,
  CHAT_KINDS,
  favoriteGroupOf,
  prepareList,
  sameChat,
  splitEvents,
  splitFavorites,
  STORED_LIST_KEYS,
  type ChatCounter,
  type ChatKind,
} from './chatList';

export const CHAT_LIST_REFETCH_MS = 10_000;

const fetchers: Record<ChatKind, (signal: AbortSignal) => Promise<{ data: ChatRecord[] } | undefined>> = {
  personal: (signal) => api_getPersonalChats('v1', signal),
  public: (signal) => api_getPublicChats('v1', signal),
  events: (signal) => api_getEventChats('v1', signal),
  favorites: (signal) => api_getFavoriteChats('v1', signal),
};

const derivedKeys: Partial<Record<ChatKind, (items: ChatRecord[]) => Record<string, unknown>>> = {
  events: (items) => {
    const split = splitEvents(items);
    return {
      [STORED_LIST_KEYS.eventsFuture]: split.future,
      [STORED_LIST_KEYS.eventsPast]: split.past,
      [STORED_LIST_KEYS.eventsRepeatable]: split.repeatable,
    };
  },
  favorites: (items) => {
    const split = splitFavorites(items);
    return {
      [STORED_LIST_KEYS.favoritesPersonal]: split.personal,
      [STORED_LIST_KEYS.favoritesPublic]: split.public,
      [STORED_LIST_KEYS.favoritesEvents]: split.events,
    };
  },
};

export function useChatLists(visible: Ref<boolean> = useViewVisibility()) {
  const lists = Object.fromEntries(
    CHAT_KINDS.map((kind) => [
      kind,
      useCachedList<ChatRecord>(storedChats, STORED_LIST_KEYS[kind], async (signal) => (await fetchers[kind](signal))?.data, {
        refetchEveryMs: CHAT_LIST_REFETCH_MS,
        visible,
        prepare: (records) => prepareList(kind, records),
        derivedKeys: derivedKeys[kind],
      }),
    ]),
  ) as Record<ChatKind, CachedList<ChatRecord>>;

  /** The lists as shown: with the counters applied. */
  const shown = computed(() => {
    const eachChat = counters.each_chat as Record<string, ChatCounter>;
    return Object.fromEntries(CHAT_KINDS.map((kind) => [kind, applyChatCounters(lists[kind].items.value, eachChat)])) as Record<
      ChatKind,
      ChatRecord[]
    >;
  });
  const ready = computed(() => Object.fromEntries(CHAT_KINDS.map((kind) => [kind, lists[kind].ready.value])) as Record<ChatKind, boolean>);
  const loading = ref(false);

  /**
   * Opening ("none": cache first, the four lists at once, each painted as soon as it is read) or a
   * full reload ("full": fetched one after another in the list order).
   */
  async function load(type: ReloadType): Promise<void> {
    loading.value = true;
    try {
      if (type === 'none') await Promise.all(CHAT_KINDS.map((kind) => lists[kind].load(type)));
      else for (const kind of CHAT_KINDS) await lists[kind].load(type);
    } finally {
      loading.value = false;
    }
  }

  /** Applies a change to every copy of the chat in the personal, public and event lists. */
  async function changeEverywhere(chat: ChatRecord, change: (record: ChatRecord) => ChatRecord): Promise<void> {
    for (const kind of ['personal', 'public', 'events', 'favorites'] as const) {
      if (lists[kind].items.value.some((record) => sameChat(record, chat))) {
        await lists[kind].update((items) => items.map((record) => (sameChat(record, chat) ? change(record) : record)));
      }
    }
  }

  const withFlag = (record: ChatRecord, flag: 'is_favorite' | 'is_muted' | 'is_subscribed', value: boolean): ChatRecord => ({
    ...record,
    additional_data: { ...record.additional_data, [flag]: value },
  });

  async function setFlag(chat: ChatRecord, flag: 'is_muted' | 'is_subscribed', value: boolean): Promise<void> {
    await changeEverywhere(chat, (record) => withFlag(record, flag, value));
  }

  async function setFavorite(chat: ChatRecord, favorite: boolean): Promise<void> {
    await changeEverywhere(chat, (record) => withFlag(record, 'is_favorite', favorite));
    await lists.favorites.update((items) => {
      const others = items.filter((record) => !sameChat(record, chat));
      return favorite ? [...others, withFlag(chat, 'is_favorite', true)] : others;
    });
  }

  async function dropFromPersonal(chat: ChatRecord): Promise<void> {
    await lists.personal.update((items) => items.filter((record) => !sameChat(record, chat)));
  }

  return { lists, shown, ready, loading, load, setFlag, setFavorite, dropFromPersonal, favoriteGroupOf };
}
