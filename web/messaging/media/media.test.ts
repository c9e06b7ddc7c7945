import { beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useGlobalAudioPlayer, type WaveformInstance } from '@/core/media/stores';
import { followVisibleAudio, takeOverFromFloating } from './handover';
import { mediaFileName, shortFileName } from './download';
import { pictureBoxStyle, videoFrame } from './mediaBox';
import { viewerSize } from './imageViewer';

/** A waveform player that records what it was told and answers with its position. */
function fakeWaveform(at = 0): WaveformInstance & { calls: string[] } {
  const calls: string[] = [];
  let time = at;
  return {
    calls,
    play: () => calls.push('play'),
    pause: () => calls.push('pause'),
    stop: () => {
      calls.push('stop');
      time = 0;
    },
    setTime: (seconds: number) => {
      calls.push(`setTime ${seconds}`);
      time = seconds;
    },
    getCurrentTime: () => time,
    isPlaying: () => calls.at(-1) === 'play',
  };
}

const PATH = '/chats/chat/4';
const rows = (...ids: number[]) => ids.map((id, offset) => ({ index: 10 + offset, chat_id: '4', message_id: id }));

/** Message 40 of chat 4 started inline at position 10 and reported second 8. */
function playingInline() {
  const store = useGlobalAudioPlayer();
  const floating = fakeWaveform();
  store.wave_surfer_global = floating;
  store.setCurrentURL('https://s/a.wav', `${PATH}10/0_message_4_40`);
  store.setCurrentMessage('4', '40');
  store.setCurrentSlideIndex(0);
  store.setCurrentTime(8);
  return { store, floating };
}

beforeEach(() => setActivePinia(createPinia()));

describe('a list follows the playing audio as it scrolls', () => {
  it('scrolling the item away moves the audio to the floating player at the same second', () => {
    const { store, floating } = playingInline();
    followVisibleAudio(store, rows(41, 42), PATH);
    expect(store.$state).toMatchObject({ is_local_player_off: false, is_plaing_audio_in_viewport: false, playing_global: true });
    expect(floating.calls.slice(-2)).toEqual(['setTime 8', 'play']);
  });

  it('while the item stays on screen nothing moves', () => {
    const { store, floating } = playingInline();
    followVisibleAudio(store, rows(39, 40), PATH);
    expect(store.$state).toMatchObject({ is_local_player_off: true, is_plaing_audio_in_viewport: true, current_controler_key_local_player: `${PATH}11/0_message_4_40` });
    expect(floating.calls).toEqual(['stop']);
  });

  it('scrolling back names the visible copy as owner and asks it to take over', () => {
    const { store } = playingInline();
    followVisibleAudio(store, rows(41), PATH);
    followVisibleAudio(store, rows(38, 39, 40), PATH);
    expect(store.$state).toMatchObject({ current_controler_key_local_player: `${PATH}12/0_message_4_40`, is_plaing_audio_in_viewport: true, playing_global: false });
  });

  it('a floating player the user paused stays where it is when the item comes back', () => {
    const { store } = playingInline();
    store.$patch({ is_pause: true });
    followVisibleAudio(store, rows(41), PATH);
    followVisibleAudio(store, rows(40), PATH);
    expect(store.$state).toMatchObject({ is_local_player_off: false, is_plaing_audio_in_viewport: false });
  });

  it('nothing happens while no message audio plays', () => {
    const store = useGlobalAudioPlayer();
    store.$patch({ is_plaing_audio_in_viewport: true });
    followVisibleAudio(store, rows(41), PATH);
    expect(store.is_local_player_off).toBe(true);
  });
});

describe('the inline player takes the audio back from the floating one', () => {
  it.each([
    ['playing', false, ['stop'], ['setTime 23', 'play']],
    ['paused', true, ['pause'], ['setTime 23']],
  ])('while the floating player was %s it continues from its second', (_, paused, floatingCalls, inlineCalls) => {
    const { store, floating } = playingInline();
    followVisibleAudio(store, rows(41), PATH);
    floating.setTime(23);
    floating.calls.length = 0;
    store.$patch({ is_pause: paused });
    const inline = fakeWaveform();
    expect(takeOverFromFloating(store, inline)).toBe(true);
    expect([floating.calls, inline.calls]).toEqual([floatingCalls, inlineCalls]);
    expect(store.$state).toMatchObject({ is_local_player_off: true, current_time: 23 });
  });

  it('does nothing while the inline side has the audio or there is no floating player', () => {
    const { store } = playingInline();
    const inline = fakeWaveform(5);
    expect(takeOverFromFloating(store, inline)).toBe(false);
    store.$patch({ is_local_player_off: false, wave_surfer_global: null });
    expect(takeOverFromFloating(store, inline)).toBe(false);
    expect(inline.calls).toEqual([]);
  });
});

describe('media sizes from links', () => {
  it.each([
    ['http://localhost:8000/api-sfs/v1/media/image/ab.image.size.480.640.png', { width: '353px', height: '265px' }, { width: 353, height: 265 }],
    ['http://localhost:8000/api-sfs/v1/media/image/ab.image.size.300.200.png', { width: '200px', height: '300px' }, { width: 200, height: 300 }],
    ['http://localhost:8000/api-sfs/v1/media/video/ab.mp4', {}, { width: 640, height: 360 }],
    [undefined, {}, { width: 640, height: 360 }],
  ])('%s', (url, picture, video) => {
    expect(pictureBoxStyle(url)).toEqual(picture);
    expect(videoFrame(url)).toEqual(video);
  });

  it('the viewer prefers the loaded picture, then the link, then a fitted frame', () => {
    const loaded = { naturalWidth: 1000, naturalHeight: 500 } as HTMLImageElement;
    const link = 'https://h/api-sfs/v1/media/image/ab.image.size.480.640.png';
    expect(viewerSize({ src: link, element: loaded })).toEqual({ width: 1000, height: 500 });
    expect(viewerSize({ src: link })).toEqual({ width: 640, height: 480 });
    expect(viewerSize({ src: 'https://h/ab.png' })).toEqual({ width: 1200, height: 900 });
  });
});

describe('downloaded file names', () => {
  it.each([
    ['https://h/api-sfs/v1/media/file/ab12.pdf', 'ab12.pdf'],
    ['https://h/api-sfs/v1/media/file/report%20final.pdf?x=1#y', 'report final.pdf'],
    ['https://h/api-sfs/v1/media/file/bad%E0.txt', 'bad%E0.txt'],
    ['https://h/', 'file'],
  ])('%s is saved as %s', (url, name) => expect(mediaFileName(url)).toBe(name));

  it.each([
    ['route.txt', 'route.txt'],
    // the start and the extension stay, 24 characters in all
    ['1c09fe7e6578648a6f0dcf96c0a1b2c3.txt', '1c09fe7e65786…a1b2c3.txt'],
  ])('%s is shown as %s', (name, shown) => expect(shortFileName(name)).toBe(shown));
});
