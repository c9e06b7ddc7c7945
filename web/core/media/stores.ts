/**
 * Shared playback state: the floating audio player and the feed videos.
 */
import { defineStore } from 'pinia';
import type { RouteLocationNormalized } from 'vue-router';
import { log } from '@/core/log';

/** The parts of a waveform player instance that the store drives. */
export interface WaveformInstance {
  play(): unknown;
  pause(): unknown;
  stop(): unknown;
  setTime(seconds: number): unknown;
}

/** Sections in which a playing audio moves to the floating player instead of stopping. */
const PLAYER_SECTIONS = ['/timeline', '/account', '/events', '/blogs', '/chats', '/calls'];
/** Screens on which the floating player pauses and hides. */
const PLAYER_HIDING = ['/create', '/call?', '/edit'];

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
    closeGlobalAudioPlayer() {
      this.currrent_message_playing = null;
      this.currrent_post_playing = null;
      this.url_global_audio_player = '';
      this.current_controler_key_local_player = '';
    },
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
  actions: {
    /** Set before every navigation. */
    setCurrentFullPathPage(path: string) {
      this.current_page_full_path = path;
    },
  },
});
