/**
 * What the floating and the inline audio players share: how a waveform looks and how times read.
 */
import { markRaw, onBeforeUnmount, onMounted, ref, type Ref } from 'vue';
import WaveSurfer, { type WaveSurferOptions } from 'wavesurfer.js';
import { log } from '@/core/log';

/** "mm:ss"; each part keeps only its last two digits, so 125 minutes read as 25. */
export function playerClock(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const two = (value: number) => String(value).padStart(2, '0').slice(-2);
  return `${two(Math.floor(whole / 60))}:${two(whole % 60)}`;
}

function themeColour(variable: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(variable).trim();
  return value || fallback;
}

/** The waveform of both players: 48 px of thin rounded bars in the theme's colours. */
export function waveformOptions(container: HTMLElement, url?: string): WaveSurferOptions {
  return {
    container,
    url,
    height: 48,
    waveColor: themeColour('--ag-24307b', '#24307b'),
    progressColor: themeColour('--ag-999999', '#999999'),
    barGap: 1,
    barWidth: 1,
    barRadius: 3,
    duration: 100,
    cursorWidth: 0,
  };
}

/** What a waveform player shows, kept in step with its instance. */
export interface WaveformView {
  ready: Ref<boolean>;
  playing: Ref<boolean>;
  finished: Ref<boolean>;
  current: Ref<number>;
  duration: Ref<number>;
  /** The instance while the component is mounted. */
  instance(): WaveSurfer | null;
}

/**
 * A waveform player drawn into `container` for the component's lifetime, loading `url` on mount.
 * `created` runs with the new instance; `ready` whenever an audio is ready to play; `time` on every
 * position change; `destroying` just before the instance goes.
 */
export function useWaveform(
  container: Ref<HTMLElement | null>,
  url: () => string,
  hooks: { created?(instance: WaveSurfer): void; ready?(instance: WaveSurfer): void; time?(seconds: number): void; destroying?(instance: WaveSurfer): void; label: string },
): WaveformView {
  const view = { ready: ref(false), playing: ref(false), finished: ref(false), current: ref(0), duration: ref(0) };
  let surfer: WaveSurfer | null = null;
  onMounted(() => {
    if (!container.value) return;
    const instance = markRaw(WaveSurfer.create(waveformOptions(container.value, url())));
    surfer = instance;
    hooks.created?.(instance);
    instance.on('load', () => {
      view.ready.value = false;
      view.finished.value = false;
      view.duration.value = 0;
    });
    instance.on('ready', (seconds) => {
      view.duration.value = seconds;
      view.ready.value = true;
      hooks.ready?.(instance);
    });
    instance.on('timeupdate', (seconds) => {
      view.current.value = seconds;
      hooks.time?.(seconds);
    });
    instance.on('play', () => {
      view.playing.value = true;
      view.finished.value = false;
    });
    instance.on('pause', () => (view.playing.value = false));
    instance.on('finish', () => {
      view.playing.value = false;
      view.finished.value = true;
    });
    instance.on('error', (error) => log(error, `${hooks.label} - waveform error:`));
  });
  onBeforeUnmount(() => {
    if (surfer) hooks.destroying?.(surfer);
    surfer?.destroy();
    surfer = null;
  });
  return { ...view, instance: () => surfer };
}
