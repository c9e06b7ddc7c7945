import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CHANNEL_SOCKET_OPTIONS,
  ReconnectingSocket,
  drawMinReconnectionDelay,
  type WebSocketClass,
} from './reconnectingSocket';
import { FakeWebSocket } from './testing/fakeWebSocket';

const D = 2000;

function makeSocket(minDelay = D): ReconnectingSocket {
  return new ReconnectingSocket('ws://example.test/ws/counters/', {
    ...CHANNEL_SOCKET_OPTIONS,
    minReconnectionDelay: minDelay,
    debug: false,
    WebSocket: FakeWebSocket as unknown as WebSocketClass,
  });
}

/** Runs the clock until the next socket is created; returns how long that took. */
function untilNextSocket(): number {
  const count = FakeWebSocket.instances.length;
  const start = Date.now();
  while (FakeWebSocket.instances.length === count) vi.advanceTimersToNextTimer();
  return Date.now() - start;
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeWebSocket.reset();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('reconnection delays', () => {
  it('connects at once, then backs off by 1.3 from the channel minimum up to 10 s', () => {
    const start = Date.now();
    makeSocket();
    vi.advanceTimersByTime(0);
    expect(FakeWebSocket.createdAt).toEqual([start]);

    const waits: number[] = [];
    for (let i = 0; i < 10; i++) {
      FakeWebSocket.latest().fail();
      waits.push(untilNextSocket());
    }
    const expected = [2000, 2600, 3380, 4394, 5712.2, 7425.86, 9653.618, 10000, 10000, 10000];
    expect(waits).toHaveLength(expected.length);
    // Timers fire on whole milliseconds.
    waits.forEach((wait, i) => expect(Math.abs(wait - expected[i]!)).toBeLessThanOrEqual(1));
  });

  it('creates no socket before the delay has passed', () => {
    makeSocket();
    vi.advanceTimersByTime(0);
    FakeWebSocket.latest().fail();
    vi.advanceTimersByTime(D - 1);
    expect(FakeWebSocket.instances).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(FakeWebSocket.instances).toHaveLength(2);
  });

  it.each([
    { name: 'stayed up 5000 ms: the back-off starts over at d', uptime: 5000, nextWait: D },
    { name: 'broke within 5000 ms: the back-off keeps growing', uptime: 4999, nextWait: D * 1.3 * 1.3 },
  ])('after a connection that $name', ({ uptime, nextWait }) => {
    makeSocket();
    vi.advanceTimersByTime(0);
    FakeWebSocket.latest().fail();
    expect(untilNextSocket()).toBe(D);
    FakeWebSocket.latest().fail();
    expect(untilNextSocket()).toBeCloseTo(D * 1.3, 0);
    FakeWebSocket.latest().open();
    vi.advanceTimersByTime(uptime);
    FakeWebSocket.latest().drop();
    expect(untilNextSocket()).toBeCloseTo(nextWait, 0);
  });

  it('draws the minimum delay between 1000 and 5000 ms', () => {
    expect(drawMinReconnectionDelay(() => 0)).toBe(1000);
    expect(drawMinReconnectionDelay(() => 0.5)).toBe(3000);
    expect(drawMinReconnectionDelay(() => 0.999999)).toBeCloseTo(5000, 1);
  });
});

describe('connection time limit', () => {
  it('gives up on an attempt after 4000 ms, reports TIMEOUT and tries again', () => {
    const socket = makeSocket();
    const errors: string[] = [];
    const closes: number[] = [];
    socket.onerror = (e) => errors.push(e.message);
    socket.onclose = (e) => closes.push(e.code);
    vi.advanceTimersByTime(0);
    const first = FakeWebSocket.latest();

    vi.advanceTimersByTime(3999);
    expect(first.closedWith).toBeNull();
    vi.advanceTimersByTime(1);
    expect(first.closedWith).toEqual({ code: 1000, reason: 'timeout' });
    expect(errors).toEqual(['TIMEOUT']);
    expect(closes).toEqual([1000]);

    vi.advanceTimersByTime(D);
    expect(FakeWebSocket.instances).toHaveLength(2);
  });

  it('does not time out a connection that opened', () => {
    const socket = makeSocket();
    const errors: string[] = [];
    socket.onerror = (e) => errors.push(e.message);
    vi.advanceTimersByTime(0);
    FakeWebSocket.latest().open();
    vi.advanceTimersByTime(60_000);
    expect(errors).toEqual([]);
    expect(FakeWebSocket.instances).toHaveLength(1);
  });

  it('handles one failure once even when the engine reports both error and close', () => {
    const socket = makeSocket();
    const seen: string[] = [];
    socket.onerror = () => seen.push('error');
    socket.onclose = () => seen.push('close');
    vi.advanceTimersByTime(0);
    FakeWebSocket.latest().fail();
    // One attempt only is scheduled by the failure.
    expect(vi.getTimerCount()).toBe(1);
    expect(seen).toEqual(['close', 'error']);
    untilNextSocket();
    expect(vi.getTimerCount()).toBe(1); // the new attempt's time limit
    expect(FakeWebSocket.instances).toHaveLength(2);
  });
});

describe('sending and the queue', () => {
  it('queues frames while not open and sends them in order before the open handler runs', () => {
    const socket = makeSocket();
    socket.onopen = () => socket.send('{"token":"t"}');
    socket.send('a');
    socket.send('b');
    vi.advanceTimersByTime(0);
    FakeWebSocket.latest().fail();
    socket.send('c');
    vi.advanceTimersByTime(D);
    const ws = FakeWebSocket.latest();
    expect(ws.sent).toEqual([]);
    ws.open();
    expect(ws.sent).toEqual(['a', 'b', 'c', '{"token":"t"}']);
    socket.send('d');
    expect(ws.sent.at(-1)).toBe('d');
    expect(socket.bufferedFrames).toBe(0);
  });

  it('sends the open handler frame again on every reconnection, once each', () => {
    const socket = makeSocket();
    socket.onopen = () => socket.send('auth');
    vi.advanceTimersByTime(0);
    FakeWebSocket.latest().open();
    FakeWebSocket.latest().drop();
    untilNextSocket();
    FakeWebSocket.latest().open();
    expect(FakeWebSocket.instances.map((ws) => ws.sent)).toEqual([['auth'], ['auth']]);
  });

  it('passes frames to the message handler', () => {
    const socket = makeSocket();
    const frames: unknown[] = [];
    socket.onmessage = (e) => frames.push(e.data);
    vi.advanceTimersByTime(0);
    FakeWebSocket.latest().open();
    FakeWebSocket.latest().receive('{"x":1}');
    expect(frames).toEqual(['{"x":1}']);
  });
});

describe('close', () => {
  it.each([
    { when: 'while waiting for the first attempt', setup: () => {} },
    {
      when: 'while open',
      setup: () => {
        vi.advanceTimersByTime(0);
        FakeWebSocket.latest().open();
      },
    },
    {
      when: 'while waiting to reconnect',
      setup: () => {
        vi.advanceTimersByTime(0);
        FakeWebSocket.latest().fail();
        vi.advanceTimersByTime(D / 2);
      },
    },
    {
      when: 'while an attempt is connecting',
      setup: () => {
        vi.advanceTimersByTime(0);
      },
    },
  ])('ends the channel for good $when', ({ setup }) => {
    const socket = makeSocket();
    setup();
    const before = FakeWebSocket.instances.length;
    socket.close();
    vi.advanceTimersByTime(120_000);
    expect(FakeWebSocket.instances).toHaveLength(before);
    for (const ws of FakeWebSocket.instances) expect(ws.readyState).toBe(FakeWebSocket.CLOSED);
    // Closed by us (code 1000 by default) or never created.
    expect(FakeWebSocket.instances.at(-1)?.closedWith?.code ?? 1000).toBe(1000);
  });

  it('uses the code and reason given, and a later server drop does not reconnect', () => {
    const socket = makeSocket();
    const closes: number[] = [];
    socket.onclose = (e) => closes.push(e.code);
    vi.advanceTimersByTime(0);
    const ws = FakeWebSocket.latest();
    ws.open();
    socket.close(4001, 'leaving');
    expect(ws.closedWith).toEqual({ code: 4001, reason: 'leaving' });
    expect(closes).toEqual([4001]);
    vi.advanceTimersByTime(120_000);
    expect(FakeWebSocket.instances).toHaveLength(1);
    socket.send('late');
    expect(ws.sent).toEqual([]);
  });
});
