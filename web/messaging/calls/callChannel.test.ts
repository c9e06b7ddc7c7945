import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Channel } from '@/core/realtime';
import { CALL_CHANNEL_REOPEN_MS, CallChannelKeeper, isEndOfCall } from './callChannel';

/** A channel as the keeper sees it: handlers it sets, and a close that ends it. */
class FakeChannel {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  closed = false;
  close = vi.fn(() => {
    if (this.closed) return;
    this.closed = true;
    this.onclose?.({ type: 'close', code: 1000 });
  });
  /** The connection broke: the socket reports its close (it would reconnect on its own). */
  drop(): void {
    this.onclose?.({ type: 'close', code: 1006 });
  }
  /** A socket error: the socket drops the connection, then reports the error. */
  fail(): void {
    this.drop();
    this.onerror?.({ type: 'error', message: 'error' });
  }
}

let opened: FakeChannel[];
let open: ReturnType<typeof vi.fn<() => Promise<Channel | undefined>>>;
let frames: unknown[];
let keeper: CallChannelKeeper;

beforeEach(() => {
  vi.useFakeTimers();
  opened = [];
  frames = [];
  open = vi.fn(async () => {
    const channel = new FakeChannel();
    opened.push(channel);
    return channel as unknown as Channel;
  });
  keeper = new CallChannelKeeper(open, (frame) => frames.push(frame));
});

afterEach(() => {
  keeper.stop();
  vi.useRealTimers();
});

const live = () => opened.filter((c) => !c.closed);

describe('call channel', () => {
  it('hands frames to the screen', async () => {
    await keeper.start();
    opened[0]!.onmessage?.({ data: '[{"room_name":"r","is_ended":true}]' });
    expect(frames).toEqual(['[{"room_name":"r","is_ended":true}]']);
  });

  it.each([
    ['closes', (c: FakeChannel) => c.drop()],
    ['fails', (c: FakeChannel) => c.fail()],
  ])('when the channel %s it is ended for good and a new one opens 2500 ms later, never two at once', async (_name, breakIt) => {
    await keeper.start();
    breakIt(opened[0]!);
    expect(opened[0]!.closed).toBe(true);
    expect(live()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(CALL_CHANNEL_REOPEN_MS - 1);
    expect(open).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(open).toHaveBeenCalledTimes(2);
    expect(live()).toEqual([opened[1]]);
    // The replacement is kept the same way.
    opened[1]!.drop();
    await vi.advanceTimersByTimeAsync(CALL_CHANNEL_REOPEN_MS);
    expect(open).toHaveBeenCalledTimes(3);
    expect(live()).toHaveLength(1);
  });

  it('retries a failed opening after 2500 ms', async () => {
    open.mockRejectedValueOnce(new Error('no server passes the health check'));
    await keeper.start();
    expect(opened).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(CALL_CHANNEL_REOPEN_MS);
    expect(open).toHaveBeenCalledTimes(2);
    expect(live()).toHaveLength(1);
  });

  it('does without a channel when there is no token, and tries no more', async () => {
    open.mockResolvedValueOnce(undefined);
    await keeper.start();
    await vi.advanceTimersByTimeAsync(CALL_CHANNEL_REOPEN_MS * 4);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('leaving closes the channel and cancels a pending reopening', async () => {
    await keeper.start();
    opened[0]!.drop();
    keeper.stop();
    await vi.advanceTimersByTimeAsync(CALL_CHANNEL_REOPEN_MS * 4);
    expect(open).toHaveBeenCalledTimes(1);

    const other = new CallChannelKeeper(open, () => undefined);
    await other.start();
    other.stop();
    expect(opened.at(-1)!.closed).toBe(true);
    await vi.advanceTimersByTimeAsync(CALL_CHANNEL_REOPEN_MS * 4);
    expect(open).toHaveBeenCalledTimes(2);
  });

  it('a channel that opens after the screen was left is closed at once', async () => {
    let resolve!: (c: Channel) => void;
    open.mockImplementationOnce(() => new Promise((r) => (resolve = r)));
    const starting = keeper.start();
    keeper.stop();
    const late = new FakeChannel();
    resolve(late as unknown as Channel);
    await starting;
    expect(late.closed).toBe(true);
  });
});

describe('end-of-call frames', () => {
  it.each([
    ['[{"room_name":"call_1_ada_x","is_ended":true}]', true],
    ['[{"room_name":"call_2_bob_y","is_ended":true}]', false],
    ['[{"room_name":"call_1_ada_x","is_ended":false}]', false],
    ['[]', false],
    ['Authentication successful.', false],
    ['Token is invalid or expired.', false],
    ['{"room_name":"call_1_ada_x","is_ended":true}', false],
    ['not json', false],
  ])('%s ends the call: %s', (frame, ends) => {
    expect(isEndOfCall(frame, 'call_1_ada_x')).toBe(ends);
  });
});
