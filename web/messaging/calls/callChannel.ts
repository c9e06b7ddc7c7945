/**
 * The call screen's `call` channel. The screen keeps exactly one open while it shows: a channel
 * that closes (or fails, which closes it) is ended for good and a fresh one is opened 2500 ms
 * later, rather than left to reconnect on its own back-off; a failed attempt to open one is
 * retried after the same pause. Stopping ends it for good.
 */
import { log } from '@/core/log';
import { parseDataFrame, type Channel } from '@/core/realtime';

export const CALL_CHANNEL_REOPEN_MS = 2500;

/** A frame saying that the call in this room has ended. */
export function isEndOfCall(frame: unknown, room: string): boolean {
  const value = parseDataFrame(frame);
  if (!Array.isArray(value)) return false;
  const first = value[0] as { room_name?: unknown; is_ended?: unknown } | null | undefined;
  return !!first && first.room_name === room && first.is_ended === true;
}

export class CallChannelKeeper {
  private channel: Channel | undefined;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private stopped = false;

  constructor(
    private readonly open: () => Promise<Channel | undefined>,
    private readonly onFrame: (frame: unknown) => void,
  ) {}

  /** Opens the first channel. */
  start(): Promise<void> {
    return this.openNow();
  }

  /** Ends the channel for good; nothing reopens it. */
  stop(): void {
    this.stopped = true;
    clearTimeout(this.timer);
    this.timer = undefined;
    const channel = this.channel;
    this.channel = undefined;
    channel?.close();
  }

  private reopenLater(): void {
    if (this.stopped || this.timer !== undefined) return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.openNow();
    }, CALL_CHANNEL_REOPEN_MS);
  }

  private async openNow(): Promise<void> {
    if (this.stopped || this.channel) return;
    let channel: Channel | undefined;
    try {
      channel = await this.open();
    } catch (error) {
      log(error, 'Call - opening the call channel failed:');
      this.reopenLater();
      return;
    }
    // Without a token there is no channel; the screen does without live updates.
    if (!channel) return;
    if (this.stopped) {
      channel.close();
      return;
    }
    this.channel = channel;
    channel.onmessage = (event) => this.onFrame(event.data);
    channel.onerror = () => channel.close();
    channel.onclose = () => {
      if (this.channel !== channel) return;
      log('WebSocket connection closed. Attempting to reconnect...');
      this.channel = undefined;
      channel.close();
      this.reopenLater();
    };
  }
}
