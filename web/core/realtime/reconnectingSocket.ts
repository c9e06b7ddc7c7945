/**
 * A WebSocket that reconnects by itself with a growing back-off, queues what is sent while it is
 * not open, and stays closed for good once `close` was called.
 *
 * Attempt n (counted from 0) waits 0 ms for n <= 0, else min(minDelay * growth^(n - 1), maxDelay).
 * The count is reset to 0 only after a connection stayed open for `minUptime` ms, so a connection
 * that keeps breaking right after opening backs off further and further.
 */

export interface ReconnectingSocketOptions {
  /** Delay before the second attempt after a good connection broke, in ms. */
  minReconnectionDelay: number;
  maxReconnectionDelay: number;
  reconnectionDelayGrowFactor: number;
  /** An open connection that lasts this long resets the back-off. */
  minUptime: number;
  /** An attempt that has not opened after this long counts as failed. */
  connectionTimeout: number;
  maxRetries: number;
  maxEnqueuedMessages: number;
  startClosed: boolean;
  debug: boolean;
  /** The WebSocket class to use (tests hand in a fake one). */
  WebSocket?: WebSocketClass;
}

export type WebSocketClass = new (url: string, protocols?: string | string[]) => WebSocket;

export type SocketData = string | ArrayBufferLike | Blob | ArrayBufferView;

/** What every realtime channel uses. */
export const CHANNEL_SOCKET_OPTIONS: Omit<ReconnectingSocketOptions, 'minReconnectionDelay' | 'debug'> = {
  maxReconnectionDelay: 10_000,
  reconnectionDelayGrowFactor: 1.3,
  minUptime: 5000,
  connectionTimeout: 4000,
  maxRetries: Infinity,
  maxEnqueuedMessages: Infinity,
  startClosed: false,
};

/** Each channel draws its minimum delay once: 1000 ms plus a random share of 4000 ms. */
export function drawMinReconnectionDelay(random: () => number = Math.random): number {
  return 1000 + random() * 4000;
}

function frameSize(data: SocketData): string {
  if (typeof data === 'string') return `${data.length} characters`;
  if (data instanceof Blob) return `${data.size} bytes`;
  return `${data.byteLength} bytes`;
}

const OPEN = 1;
const CLOSED = 3;

/** Minimal event objects, so that the socket also works where Event/CloseEvent are missing. */
export interface SocketErrorEvent {
  type: 'error';
  message: string;
  error?: unknown;
}

export interface SocketCloseEvent {
  type: 'close';
  code: number;
  reason: string;
  wasClean?: boolean;
}

export class ReconnectingSocket {
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  /** Sees every frame before the consumer's handler (the channel layer's own bookkeeping). */
  beforeMessage: ((event: MessageEvent) => void) | null = null;
  onclose: ((event: SocketCloseEvent) => void) | null = null;
  onerror: ((event: SocketErrorEvent) => void) | null = null;

  readonly url: string;
  private readonly options: ReconnectingSocketOptions;
  private readonly WebSocketImpl: WebSocketClass;

  private ws: WebSocket | null = null;
  private retryCount = -1;
  private queue: SocketData[] = [];
  private shouldReconnect = true;
  private connectLock = false;
  private delayTimer: ReturnType<typeof setTimeout> | undefined;
  private connectTimer: ReturnType<typeof setTimeout> | undefined;
  private uptimeTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(url: string, options: ReconnectingSocketOptions) {
    this.url = url;
    this.options = options;
    const impl = options.WebSocket ?? (globalThis as { WebSocket?: WebSocketClass }).WebSocket;
    if (!impl) throw new Error('WebSocket is not available');
    this.WebSocketImpl = impl;
    if (options.startClosed) this.shouldReconnect = false;
    this.connect();
  }

  /** Attempts made since the last reset (-1 before the first). */
  get retries(): number {
    return this.retryCount;
  }

  /** Frames waiting for the next opening. */
  get bufferedFrames(): number {
    return this.queue.length;
  }

  get readyState(): number {
    return this.ws ? this.ws.readyState : this.shouldReconnect ? 0 : CLOSED;
  }

  send(data: SocketData): void {
    // Frames carry tokens: the debug output names their size only.
    if (this.ws && this.ws.readyState === OPEN) {
      this.debug('send', frameSize(data));
      this.ws.send(data);
    } else if (this.queue.length < this.options.maxEnqueuedMessages) {
      this.debug('enqueue', frameSize(data));
      this.queue.push(data);
    }
  }

  /** Ends the channel for good: it never reconnects afterwards. */
  close(code = 1000, reason?: string): void {
    this.shouldReconnect = false;
    this.clearTimers();
    if (this.delayTimer !== undefined) {
      clearTimeout(this.delayTimer);
      this.delayTimer = undefined;
    }
    if (!this.ws) {
      this.debug('close enqueued: no ws instance');
      return;
    }
    if (this.ws.readyState === CLOSED) {
      this.debug('close: already closed');
      return;
    }
    this.ws.close(code, reason);
  }

  private debug(...args: unknown[]): void {
    if (this.options.debug) console.log('RWS>', ...args);
  }

  private nextDelay(): number {
    if (this.retryCount <= 0) return 0;
    const { minReconnectionDelay, reconnectionDelayGrowFactor, maxReconnectionDelay } = this.options;
    const delay = minReconnectionDelay * Math.pow(reconnectionDelayGrowFactor, this.retryCount - 1);
    return Math.min(delay, maxReconnectionDelay);
  }

  private connect(): void {
    if (this.connectLock || !this.shouldReconnect) return;
    this.connectLock = true;
    if (this.retryCount >= this.options.maxRetries) {
      this.debug('max retries reached', this.retryCount, '>=', this.options.maxRetries);
      return;
    }
    this.retryCount += 1;
    const delay = this.nextDelay();
    this.debug('connect', this.retryCount, 'wait', delay);
    this.delayTimer = setTimeout(() => {
      this.delayTimer = undefined;
      if (!this.shouldReconnect) {
        this.connectLock = false;
        return;
      }
      this.debug('connect', { url: this.url });
      let ws: WebSocket;
      try {
        ws = new this.WebSocketImpl(this.url);
      } catch (error) {
        // A malformed address: count it as a failed attempt and go on backing off.
        this.connectLock = false;
        this.handleError({ type: 'error', message: String(error), error });
        return;
      }
      this.ws = ws;
      this.connectLock = false;
      this.addListeners(ws);
      this.connectTimer = setTimeout(() => this.handleTimeout(), this.options.connectionTimeout);
    }, delay);
  }

  private handleTimeout(): void {
    this.debug('timeout event');
    this.handleError({ type: 'error', message: 'TIMEOUT' });
  }

  private readonly handleOpen = (event: Event): void => {
    this.debug('open event');
    clearTimeout(this.connectTimer);
    this.connectTimer = undefined;
    this.uptimeTimer = setTimeout(() => {
      this.retryCount = 0;
    }, this.options.minUptime);
    const ws = this.ws;
    if (ws) {
      const pending = this.queue;
      this.queue = [];
      for (const frame of pending) ws.send(frame);
    }
    this.onopen?.(event);
  };

  private readonly handleMessage = (event: MessageEvent): void => {
    this.debug('message event');
    this.beforeMessage?.(event);
    this.onmessage?.(event);
  };

  private readonly handleSocketError = (event: Event): void => {
    this.handleError({ type: 'error', message: 'error', error: event });
  };

  private handleError(event: SocketErrorEvent): void {
    this.debug('error event', event.message);
    this.disconnect(1000, event.message === 'TIMEOUT' ? 'timeout' : undefined);
    this.onerror?.(event);
    this.debug('exec error listeners');
    this.connect();
  }

  private readonly handleSocketClose = (event: CloseEvent): void => {
    this.handleClose({ type: 'close', code: event.code, reason: event.reason, wasClean: event.wasClean });
  };

  private handleClose(event: SocketCloseEvent): void {
    this.debug('close event');
    this.clearTimers();
    if (this.shouldReconnect) this.connect();
    this.onclose?.(event);
  }

  /** Drops the current socket (if any) and handles it as closed. */
  private disconnect(code: number, reason?: string): void {
    this.clearTimers();
    const ws = this.ws;
    if (!ws) return;
    this.removeListeners(ws);
    try {
      ws.close(code, reason);
    } catch {
      // Closing a socket that never connected may throw in some engines; it is gone either way.
    }
    this.handleClose({ type: 'close', code, reason: reason ?? '', wasClean: true });
  }

  private clearTimers(): void {
    clearTimeout(this.connectTimer);
    clearTimeout(this.uptimeTimer);
    this.connectTimer = undefined;
    this.uptimeTimer = undefined;
  }

  private addListeners(ws: WebSocket): void {
    ws.addEventListener('open', this.handleOpen);
    ws.addEventListener('close', this.handleSocketClose);
    ws.addEventListener('message', this.handleMessage);
    ws.addEventListener('error', this.handleSocketError);
  }

  private removeListeners(ws: WebSocket): void {
    ws.removeEventListener('open', this.handleOpen);
    ws.removeEventListener('close', this.handleSocketClose);
    ws.removeEventListener('message', this.handleMessage);
    ws.removeEventListener('error', this.handleSocketError);
  }
}
