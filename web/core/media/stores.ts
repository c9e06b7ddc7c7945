/**
 * Shared playback state: the floating audio player and the feed videos.
 */
import { defineStore } from 'pinia';
import type { RouteLocationNormalized } from 'vue-router';
import { log } from '@/core/log';

/** The parts of a waveform player instance that the store and the players drive. */
export interface WaveformInstance {
  play(): unknown;
  pause(): unknown;
  stop(): unknown;
  setTime(seconds: number): unknown;
  getCurrentTime(): number;
  isPlaying(): boolean;
}

/** Sections in which a playing audio moves to the floating player instead of stopping. */
export const PLAYER_SECTIONS = ['/timeline', '/account', '/events', '/blogs', '/chats', '/calls'];
/** Screens on which the floating player pauses and hides. */
export const PLAYER_HIDING = ['/create', '/call?', '/edit'];

/** What an inline player plays: a message's or a post's audio. */
export type AudioOwner = { chat_id: string | number; message_id: string | number } | { blog_id: string | number; post_id: string | number };

/**
 * The key of one inline player: route path, list position, "/", slide, then the message or post.
 * Two copies of one audio on different screens or positions get different keys.
 */
export function inlinePlayerKey(routePath: string, scrollIndex: number | undefined, slideIndex: number | undefined, owner?: AudioOwner): string {
  let item = '';
  if (owner) item = 'chat_id' in owner ? `_message_${owner.chat_id}_${owner.message_id}` : `_post_${owner.blog_id}_${owner.post_id}`;
  return `${routePath}${scrollIndex ?? ''}/${slideIndex ?? 0}${item}`;
}

export const useGlobalAudioPlayer = defineStore('globalAudioPlayer', {
  state: () => ({
    url_global_audio_player: '',
    current_time: 0,
    is_local_player_off: true,
    currrent_message_playing: null as { chat_id: string; message_id: string } | null,
    currrent_post_playing: null as { blog_id: string | number; post_id: string | number } | null,
    current_controler_key_local_player: '',
    is_plaing_audio_in_viewport: false,
    wave_surfer_global: null as WaveformInstance | null,
    playing_global: false,
    slide_index: undefined as number | undefined,
    is_pause: false,
    is_muted_video: false,
  }),
  actions: {
    /** An inline player starts: it owns the audio, and the floating player stops. */
    setCurrentURL(url: string, key: string) {
      this.url_global_audio_player = url;
      this.current_controler_key_local_player = key;
      this.is_local_player_off = true;
      this.is_plaing_audio_in_viewport = true;
      this.wave_surfer_global?.stop();
    },
    setCurrentMessage(chatId: string, messageId: string) {
      this.currrent_message_playing = { chat_id: chatId, message_id: messageId };
    },
    setCurrentPost(blogId: string | number, postId: string | number) {
      this.currrent_post_playing = { blog_id: blogId, post_id: postId };
    },
    setCurrentSlideIndex(index: number | undefined) {
      this.slide_index = index;
    },
    setCurrentTime(seconds: number) {
      this.current_time = seconds;
    },
    setCurrentKeyLocal(key: string) {
      this.current_controler_key_local_player = key;
    },
    /** Plays the audio of this message (and slide, when one is recorded)? Ids compare as texts. */
    isLocalAudioMessage(chatId: string | number, messageId: string | number, slide?: number): boolean {
      const playing = this.currrent_message_playing;
      if (!playing || String(playing.chat_id) !== String(chatId) || String(playing.message_id) !== String(messageId)) return false;
      return this.slide_index === undefined || this.slide_index === slide;
    },
    isLocalAudioPost(blogId: string | number, postId: string | number, slide?: number): boolean {
      const playing = this.currrent_post_playing;
      if (!playing || playing.blog_id !== blogId || playing.post_id !== postId) return false;
      return this.slide_index === undefined || this.slide_index === slide;
    },
    closeGlobalAudioPlayer() {
      this.currrent_message_playing = null;
      this.currrent_post_playing = null;
      this.url_global_audio_player = '';
      this.current_controler_key_local_player = '';
    },
    /** The floating player takes the audio over from the inline one, from the last reported second. */
    playGlobal() {
      log('globalAudioPlayer playGlobal start');
      this.is_local_player_off = false;
      this.is_plaing_audio_in_viewport = false;
      const player = this.wave_surfer_global;
      if (!player) return;
      if (this.is_pause) {
        this.playing_global = false;
        player.setTime(this.current_time);
      } else {
        this.playing_global = true;
        player.setTime(this.current_time);
        player.play();
      }
    },
    pauseGlobalHide() {
      const player = this.wave_surfer_global;
      if (!player) return;
      this.playing_global = false;
      player.pause();
      this.is_local_player_off = true;
    },
    /** The playing item is on screen again: its inline player takes the audio back. */
    playLocal() {
      log('globalAudioPlayer playLocal start');
      this.is_plaing_audio_in_viewport = true;
      this.playing_global = false;
    },
    /** A video's mute control was used; unmuting one pauses every audio player (they follow this action). */
    setIsMutedVideo(muted: boolean) {
      this.is_muted_video = muted;
    },
    /** Called after every navigation. */
    onLocalPlayerGlobalByRouting(route: Pick<RouteLocationNormalized, 'fullPath'>) {
      const path = route.fullPath;
      if (PLAYER_SECTIONS.some((section) => path.includes(section))) {
        if (this.is_plaing_audio_in_viewport) this.playGlobal();
        if (PLAYER_HIDING.some((part) => path.includes(part))) this.pauseGlobalHide();
      } else {
        this.closeGlobalAudioPlayer();
      }
    },
  },
});

export const usePostVideoStor = defineStore('postVideoStor', {
  state: () => ({
    isMutedGlobal: true,
    visible_video_post_index: 0,
    isPostPage: false,
    current_page_full_path: '',
    is_autoset: {} as Record<string, { is_autoset: boolean }>,
  }),
  getters: {
    /** Only the visible video can be heard, and only after the user unmuted one. */
    getIsMuted: (state) => (position: number) => !(position === state.visible_video_post_index && !state.isMutedGlobal),
    getIsAutoplay: (state) => (position: number) => position === state.visible_video_post_index,
    getIsPageShowing: (state) => (path: string) => path === state.current_page_full_path,
    /** The video player creates its entry when mounted; reading one without an entry is a fault. */
    getIsAutoset: (state) => (position: number) => {
      const entry = state.is_autoset[`${position}_${state.current_page_full_path}`];
      if (!entry) throw new Error(`No autoset entry for video ${position} on ${state.current_page_full_path}`);
      return entry.is_autoset;
    },
  },
  actions: {
    setIsMutedGlobal(muted: boolean, position: number) {
      this.isMutedGlobal = muted;
      this.visible_video_post_index = position;
    },
    /** `pair` is the first and last visible position; the last one may play. */
    setVisibleVideoPostIndex(pair: readonly [number, number]) {
      this.visible_video_post_index = pair[1];
    },
    setPlayVideoPostIndex(position: number) {
      if (this.visible_video_post_index !== position) this.visible_video_post_index = position;
    },
    /** Set before every navigation. */
    setCurrentFullPathPage(path: string) {
      this.current_page_full_path = path;
    },
    setAutoset(position: number, flag: boolean) {
      this.is_autoset[`${position}_${this.current_page_full_path}`] = { is_autoset: flag };
    },
  },
});
