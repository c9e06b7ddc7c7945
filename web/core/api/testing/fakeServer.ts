// A small HTTP server for tests of the API clients: answers are queued per path, every request is
// recorded with its arrival time, and answers can be delayed or withheld.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface FakeAnswer {
  status: number;
  body?: unknown;
  delayMs?: number;
  /** Never answer (the client's time limit or cancellation ends the request). */
  hang?: boolean;
}

export type Responder = (req: RecordedRequest) => FakeAnswer;

export interface RecordedRequest {
  method: string;
  path: string;
  authorization?: string;
  contentType?: string;
  body: unknown;
  at: number;
  answeredAt?: number;
}

export interface FakeServer {
  url: string;
  requests: RecordedRequest[];
  hits(path: string): RecordedRequest[];
  /** Answers for a path: a queue (last one repeats) or a function. */
  on(path: string, answers: FakeAnswer[] | Responder): void;
  close(): Promise<void>;
}

export async function startFakeServer(host = '127.0.0.1'): Promise<FakeServer> {
  const routes = new Map<string, FakeAnswer[] | Responder>();
  const requests: RecordedRequest[] = [];
  const open = new Set<ServerResponse>();

  const handle = (req: IncomingMessage, res: ServerResponse) => {
    let raw = '';
    req.on('data', (chunk) => (raw += chunk));
    req.on('end', () => {
      const path = (req.url ?? '/').split('?')[0]!;
      let body: unknown = raw;
      try {
        body = raw ? JSON.parse(raw) : undefined;
      } catch {
        /* keep the text */
      }
      const record: RecordedRequest = {
        method: req.method ?? 'GET',
        path: req.url ?? '/',
        authorization: req.headers.authorization,
        contentType: req.headers['content-type'],
        body,
        at: Date.now(),
      };
      requests.push(record);
      const route = routes.get(path);
      let answer: FakeAnswer;
      if (typeof route === 'function') answer = route(record);
      else if (route && route.length > 0) answer = route.length > 1 ? route.shift()! : route[0]!;
      else answer = { status: 404, body: { detail: 'Not found' } };
      if (answer.hang) {
        open.add(res);
        res.on('close', () => open.delete(res));
        return;
      }
      setTimeout(() => {
        if (res.destroyed) return;
        record.answeredAt = Date.now();
        res.writeHead(answer.status, { 'Content-Type': 'application/json' });
        res.end(answer.body === undefined ? '' : JSON.stringify(answer.body));
      }, answer.delayMs ?? 0);
    });
  };

  const server: Server = createServer(handle);
  await new Promise<void>((resolve) => server.listen(0, host, resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://${host}:${port}`,
    requests,
    hits: (path) => requests.filter((r) => r.path.split('?')[0] === path),
    on: (path, answers) => routes.set(path, Array.isArray(answers) ? [...answers] : answers),
    close: () =>
      new Promise<void>((resolve) => {
        for (const res of open) res.destroy();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** A Map-backed local storage for test environments without one. */
export function memoryLocalStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (k) => (items.has(k) ? items.get(k)! : null),
    key: (i) => [...items.keys()][i] ?? null,
    removeItem: (k) => void items.delete(k),
    setItem: (k, v) => void items.set(k, String(v)),
  };
}
