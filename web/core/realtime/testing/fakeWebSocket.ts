/**
 * A WebSocket stand-in for unit tests: records every instance, what it sent and how it was
 * closed; the test drives it with `open()`, `fail()`, `drop()` and `receive()`.
 */
type Listener = (event: unknown) => void;

export class FakeWebSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;

  static instances: FakeWebSocket[] = [];
  /** Times (from the fake clock) at which each instance was created. */
  static createdAt: number[] = [];

  static reset(): void {
    FakeWebSocket.instances = [];
    FakeWebSocket.createdAt = [];
  }

  static latest(): FakeWebSocket {
    const ws = FakeWebSocket.instances.at(-1);
    if (!ws) throw new Error('no socket was created');
    return ws;
  }

  readonly url: string;
  readyState = FakeWebSocket.CONNECTING;
  readonly sent: unknown[] = [];
  closedWith: { code?: number; reason?: string } | null = null;
  private readonly listeners = new Map<string, Set<Listener>>();

  constructor(url: string) {
    this.url = url;
    FakeWebSocket.instances.push(this);
    FakeWebSocket.createdAt.push(Date.now());
  }

  addEventListener(type: string, listener: Listener): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }

  removeEventListener(type: string, listener: Listener): void {
    this.listeners.get(type)?.delete(listener);
  }

  private emit(type: string, event: unknown): void {
    for (const listener of [...(this.listeners.get(type) ?? [])]) listener(event);
  }

  send(data: unknown): void {
    if (this.readyState !== FakeWebSocket.OPEN) throw new Error('send on a socket that is not open');
    this.sent.push(data);
  }

  close(code?: number, reason?: string): void {
    this.closedWith = { code, reason };
    if (this.readyState === FakeWebSocket.CLOSED) return;
    this.readyState = FakeWebSocket.CLOSED;
    this.emit('close', { type: 'close', code: code ?? 1005, reason: reason ?? '', wasClean: true });
  }

  // ---- driven by the test ----

  open(): void {
    this.readyState = FakeWebSocket.OPEN;
    this.emit('open', { type: 'open' });
  }

  /** The server refused or the network failed: an error, then the close. */
  fail(): void {
    this.emit('error', { type: 'error' });
    if (this.readyState !== FakeWebSocket.CLOSED) {
      this.readyState = FakeWebSocket.CLOSED;
      this.emit('close', { type: 'close', code: 1006, reason: '', wasClean: false });
    }
  }

  /** The server closed an open connection. */
  drop(code = 1006): void {
    this.readyState = FakeWebSocket.CLOSED;
    this.emit('close', { type: 'close', code, reason: '', wasClean: false });
  }

  receive(data: string): void {
    this.emit('message', { type: 'message', data });
  }
}
