/**
 * What both menus share: the section last chosen in the bottom menu, the "scrollToTop" emitter,
 * the check for a newer client version at the service, and the availability of moments.
 */
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { generalAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';
import { storedBlogs } from '@/core/storage';
import { APP_VERSION } from '@/core/boot/version';
import { log } from '@/core/log';

export const VERSION_CHECK_MS = 3_600_000;
export const MOMENTS_CHECK_MS = 10_000;

export const activeBottomMenuSectionStore = defineStore('activeBottomMenuSectionStore', {
  state: () => ({ currentSection: '' }),
  actions: {
    setCurrentSection(path: string) {
      this.currentSection = path;
    },
  },
});

type MenuEvent = 'scrollToTop';
type MenuListener = (path: string) => void;
const menuListeners = new Map<MenuEvent, Set<MenuListener>>([['scrollToTop', new Set()]]);

/** The bottom-menu emitter: "scrollToTop" when a section link is clicked while its screen is shown. */
export const bottomMenuEmitter = {
  on(event: MenuEvent, listener: MenuListener): () => void {
    menuListeners.get(event)!.add(listener);
    return () => menuListeners.get(event)!.delete(listener);
  },
  emit(event: MenuEvent, path: string): void {
    for (const listener of [...menuListeners.get(event)!]) listener(path);
  },
};

/**
 * Whether the service's version is newer than ours: both split at "." into numbers (a missing
 * part is 0) and compared from the left; the first differing part decides.
 */
export function isNewerVersion(service: string, own: string = APP_VERSION): boolean {
  if (service.trim() === '') return false;
  const theirs = service.split('.').map((part) => Number.parseInt(part, 10) || 0);
  const ours = own.split('.').map((part) => Number.parseInt(part, 10) || 0);
  for (let i = 0; i < Math.max(theirs.length, ours.length); i++) {
    const a = theirs[i] ?? 0;
    const b = ours[i] ?? 0;
    if (a !== b) return a > b;
  }
  return false;
}

export const api_getServiceVersion = (signal?: AbortSignal) =>
  request<{ version?: string }>(generalAPI(signal), 'GET', '/utils/v1/version/', { signal });
export const api_getMomentsFeed = (signal?: AbortSignal) =>
  request<{ data?: unknown }>(generalAPI(signal), 'GET', '/blogs/v1/feed/moments/', { signal });

/** The service's version as last answered (empty before any answer) and whether it is newer. */
export const serviceVersion = ref('');
export const newerVersionExists = ref(false);

export async function checkServiceVersion(signal?: AbortSignal): Promise<void> {
  try {
    const answer = await api_getServiceVersion(signal);
    if (!answer || typeof answer.data?.version !== 'string') return;
    serviceVersion.value = answer.data.version;
    newerVersionExists.value = isNewerVersion(answer.data.version);
  } catch (error) {
    // The previous result stands.
    log(error, 'menus - checkServiceVersion() error:');
  }
}

/** Moments are available when any value is cached, or when the feed answers with `data`. */
export async function momentsAvailable(signal?: AbortSignal): Promise<boolean> {
  try {
    if ((await storedBlogs.get('stored_blogs_moments')) !== undefined) return true;
    const answer = await api_getMomentsFeed(signal);
    return answer !== undefined && answer.data !== null && typeof answer.data === 'object' && 'data' in answer.data;
  } catch {
    return false;
  }
}

/** The menu button's badge: unseen notifications, one more when a newer version exists. */
export function menuBadge(notifications: number | null | undefined, newer: boolean): number {
  const count = notifications ?? 0;
  return newer ? count + 1 : count;
}
