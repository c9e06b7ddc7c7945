import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { inlinePlayerKey, useGlobalAudioPlayer, usePostVideoStor, type WaveformInstance } from './stores';
import { playerClock } from './waveform';

function fakeWaveform(at = 0): WaveformInstance & { calls: string[] } {
  const calls: string[] = [];
  let time = at;
  return {
    calls,
    play: vi.fn(() => calls.push('play')),
    pause: vi.fn(() => calls.push('pause')),
    stop: vi.fn(() => {
      calls.push('stop');
      time = 0;
    }),
    setTime: vi.fn((seconds: number) => {
      calls.push(`setTime ${seconds}`);
      time = seconds;
    }),
    getCurrentTime: () => time,
    isPlaying: () => calls.at(-1) === 'play',
  };
}

beforeEach(() => setActivePinia(createPinia()));

describe('player times', () => {
  it.each([
    [0, '00:00'],
    [9.99, '00:09'],
    [65, '01:05'],
    [3599, '59:59'],
    // only the last two digits of the minutes
    [125 * 60 + 7, '25:07'],
    [-3, '00:00'],
    [Number.NaN, '00:00'],
    [Number.POSITIVE_INFINITY, '00:00'],
  ])('%s s reads %s', (seconds, text) => expect(playerClock(seconds)).toBe(text));
});

describe('inline player keys', () => {
  it.each([
    ['/chats/chat/7', 3, 1, { chat_id: '7', message_id: 42 }, '/chats/chat/73/1_message_7_42'],
    ['/chats/chat/7', 3, undefined, { chat_id: 7, message_id: '42' }, '/chats/chat/73/0_message_7_42'],
    ['/timeline', 0, 2, { blog_id: 5, post_id: 9 }, '/timeline0/2_post_5_9'],
    ['/chats/chat/7', undefined, undefined, undefined, '/chats/chat/7/0'],
  ] as const)('%s at %s, slide %s', (path, position, slide, owner, key) => expect(inlinePlayerKey(path, position, slide, owner)).toBe(key));
});

describe('the audio store hands playback between the inline and the floating player', () => {
  it('an inline start takes the audio: the floating player stops and hides', () => {
    const store = useGlobalAudioPlayer();
    const floating = fakeWaveform(12);
    store.wave_surfer_global = floating;
    store.$patch({ is_local_player_off: false, is_plaing_audio_in_viewport: false });
    store.setCurrentURL('https://s/a.wav', 'key-a');
    expect(store.$state).toMatchObject({ url_global_audio_player: 'https://s/a.wav', current_controler_key_local_player: 'key-a', is_local_player_off: true, is_plaing_audio_in_viewport: true });
    expect(floating.calls).toEqual(['stop']);
  });

  it.each([
    ['playing', false, ['setTime 17', 'play'], true],
    ['paused by the user', true, ['setTime 17'], false],
  ])('leaving the item while %s continues in the floating player from the reported second', (_, paused, calls, playing) => {
    const store = useGlobalAudioPlayer();
    const floating = fakeWaveform();
    store.wave_surfer_global = floating;
    store.setCurrentURL('https://s/a.wav', 'key-a');
    store.$patch({ is_pause: paused });
    store.setCurrentTime(17);
    store.playGlobal();
    expect(floating.calls.slice(1)).toEqual(calls);
    expect(store.$state).toMatchObject({ playing_global: playing, is_local_player_off: false, is_plaing_audio_in_viewport: false });
  });

  it('moving to the floating player before it exists only marks it as the owner (it starts when loaded)', () => {
    const store = useGlobalAudioPlayer();
    store.setCurrentURL('https://s/a.wav', 'key-a');
    store.playGlobal();
    expect(store.$state).toMatchObject({ is_local_player_off: false, playing_global: false });
  });

  it('back on screen, the inline side is told to take over', () => {
    const store = useGlobalAudioPlayer();
    store.$patch({ playing_global: true, is_plaing_audio_in_viewport: false });
    store.playLocal();
    expect(store.$state).toMatchObject({ playing_global: false, is_plaing_audio_in_viewport: true });
  });

  it.each([
    // [path, audio in view before, expected: floating shown, floating playing, url kept]
    ['/chats', true, { is_local_player_off: false, playing_global: true, url_global_audio_player: 'u' }],
    ['/timeline?tag=x', true, { is_local_player_off: false, playing_global: true, url_global_audio_player: 'u' }],
    ['/chats', false, { is_local_player_off: true, playing_global: false, url_global_audio_player: 'u' }],
    ['/blogs/create', true, { is_local_player_off: true, playing_global: false, url_global_audio_player: 'u' }],
    ['/chats/chat/4/edit', true, { is_local_player_off: true, playing_global: false, url_global_audio_player: 'u' }],
    ['/settings', true, { url_global_audio_player: '', current_controler_key_local_player: '', currrent_message_playing: null }],
  ])('navigating to %s (audio in view: %s)', (path, inView, expected) => {
    const store = useGlobalAudioPlayer();
    store.wave_surfer_global = fakeWaveform();
    store.setCurrentURL('u', 'key-a');
    store.setCurrentMessage('4', '40');
    store.$patch({ is_plaing_audio_in_viewport: inView });
    store.onLocalPlayerGlobalByRouting({ fullPath: path });
    expect(store.$state).toMatchObject(expected);
  });

  it.each([
    // [playing message, slide recorded, asked chat, message, slide, answer]
    [{ chat_id: '4', message_id: '40' }, undefined, 4, 40, 2, true],
    [{ chat_id: '4', message_id: '40' }, 1, '4', '40', 1, true],
    [{ chat_id: '4', message_id: '40' }, 1, '4', '40', 2, false],
    [{ chat_id: '4', message_id: '40' }, undefined, '4', '41', 0, false],
    [null, undefined, '4', '40', 0, false],
  ])('is %o (slide %s) the message %s/%s slide %s? %s', (playing, slide, chat, message, asked, answer) => {
    const store = useGlobalAudioPlayer();
    store.$patch({ currrent_message_playing: playing, slide_index: slide });
    expect(store.isLocalAudioMessage(chat, message, asked)).toBe(answer);
  });

  it('posts compare their ids as they are', () => {
    const store = useGlobalAudioPlayer();
    store.setCurrentPost(5, 9);
    expect([store.isLocalAudioPost(5, 9), store.isLocalAudioPost('5', '9')]).toEqual([true, false]);
  });
});

describe('the video store', () => {
  it('lets only the visible video play, and be heard once the user unmuted one', () => {
    const videos = usePostVideoStor();
    videos.setVisibleVideoPostIndex([2, 5]);
    expect([videos.getIsAutoplay(5), videos.getIsAutoplay(2), videos.getIsMuted(5)]).toEqual([true, false, true]);
    videos.setIsMutedGlobal(false, 3);
    expect([videos.getIsAutoplay(3), videos.getIsMuted(3), videos.getIsMuted(5)]).toEqual([true, false, true]);
    videos.setPlayVideoPostIndex(4);
    expect([videos.getIsAutoplay(4), videos.getIsMuted(4)]).toEqual([true, false]);
  });

  it('keeps autoset flags per position and page, and refuses a position it never saw', () => {
    const videos = usePostVideoStor();
    videos.setCurrentFullPathPage('/timeline');
    videos.setAutoset(1, true);
    expect(videos.getIsAutoset(1)).toBe(true);
    videos.setCurrentFullPathPage('/blogs/1');
    expect(() => videos.getIsAutoset(1)).toThrow();
  });
});
