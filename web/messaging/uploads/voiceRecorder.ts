/**
 * Voice recording through the web view's microphone, written as WAV.
 */
import type { IMediaRecorder } from 'extendable-media-recorder';

// The WAV encoder can be registered once per document.
let encoder: Promise<void> | undefined;

export interface Recording {
  /** Stops and yields the recorded WAV data. */
  stop(): Promise<Blob>;
  /** Stops and throws the recording away. */
  discard(): void;
}

// The recorder and its encoder worker load with the first recording, not with the chat.
const recorderModule = () => import('extendable-media-recorder');

export async function startRecording(): Promise<Recording> {
  const { MediaRecorder, register } = await recorderModule();
  encoder ??= import('extendable-media-recorder-wav-encoder').then(({ connect }) => connect()).then(register);
  await encoder;
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  const recorder: IMediaRecorder = new MediaRecorder(stream, { mimeType: 'audio/wav' });
  const parts: Blob[] = [];
  recorder.addEventListener('dataavailable', (event) => parts.push(event.data));
  const release = () => stream.getTracks().forEach((track) => track.stop());
  recorder.start();
  return {
    stop: () =>
      new Promise<Blob>((resolve) => {
        recorder.addEventListener('stop', () => {
          release();
          resolve(new Blob(parts, { type: 'audio/wav' }));
        });
        recorder.stop();
      }),
    discard: () => {
      if (recorder.state !== 'inactive') recorder.stop();
      release();
    },
  };
}
