/**
 * How an audio moves between its inline player and the floating one. Lists tell where the playing
 * item is after every move; the inline player takes the audio back from the floating one.
 */
import { inlinePlayerKey, type useGlobalAudioPlayer, type WaveformInstance } from '@/core/media/stores';

type AudioStore = ReturnType<typeof useGlobalAudioPlayer>;

/** A message shown in a list, at its list position. */
export interface VisibleMessage {
  index: number;
  chat_id: string | number;
  message_id: string | number;
}

/**
 * After a list moved: the playing message's audio goes to the floating player when its item left the
 * screen while it played inline, and back to the inline copy on screen when the floating one plays.
 */
export function followVisibleAudio(store: AudioStore, visible: readonly VisibleMessage[], routePath: string): void {
  if (!store.url_global_audio_player || !store.currrent_message_playing) return;
  const slide = store.slide_index;
  const shown = visible.find((item) => store.isLocalAudioMessage(item.chat_id, item.message_id, slide));
  if (shown) {
    store.setCurrentKeyLocal(inlinePlayerKey(routePath, shown.index, slide, { chat_id: shown.chat_id, message_id: shown.message_id }));
    if (!store.is_local_player_off && store.playing_global) store.playLocal();
  } else if (store.is_plaing_audio_in_viewport) {
    store.playGlobal();
  }
}

/**
 * The inline player that owns the audio takes it from the floating player, at the floating player's
 * second: paused there when the user had paused, else playing on. Nothing happens while the inline
 * side already has the audio.
 */
export function takeOverFromFloating(store: AudioStore, inline: WaveformInstance): boolean {
  const floating = store.wave_surfer_global;
  if (!floating || store.is_local_player_off) return false;
  store.is_local_player_off = true;
  const at = floating.getCurrentTime();
  store.setCurrentTime(at);
  if (store.is_pause) {
    floating.pause();
    inline.setTime(at);
  } else {
    floating.stop();
    inline.setTime(at);
    inline.play();
  }
  return true;
}
