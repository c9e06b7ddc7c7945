// Test harness: runs the shipped worker document web/nn/checkMessage.worker.js in a Node context
// with a fake `self`, `importScripts`, `fetch` and `postMessage`, so tests exercise the real script.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import type { CheckerWorker } from './index';

export const nnDir = join(dirname(fileURLToPath(import.meta.url)), '../../nn/');

export function readNnJson<T>(name: string): T {
  return JSON.parse(readFileSync(nnDir + name, 'utf8')) as T;
}

export interface FakeResponse {
  ok: boolean;
  status: number;
  json(): Promise<unknown>;
}

/** Answers a fetch; the default serves /nn/<name> from web/nn. */
export type FetchHandler = (url: string) => Promise<FakeResponse>;

export const serveNnDocuments: FetchHandler = async (url) => {
  const name = url.replace(/^\/nn\//, '');
  const text = readFileSync(nnDir + name, 'utf8');
  return { ok: true, status: 200, json: async () => JSON.parse(text) };
};

export interface WorkerHarness {
  /** Sends a message to the worker, as postMessage on the Worker object would. */
  send(message: unknown): void;
  /** Everything the worker posted so far. */
  answers: unknown[];
  /** Every URL the worker fetched, in order. */
  fetched: string[];
  /** Resolves once the worker has posted `count` answers in total. */
  answered(count: number): Promise<unknown[]>;
  /** The worker's scripts loaded into the context (for direct calls to the vectoriser and runtime). */
  context: vm.Context;
  /** Where the worker's answers go; the fake Worker below listens here. */
  onAnswer: ((answer: unknown) => void) | null;
}

export function startWorkerHarness(handler: FetchHandler = serveNnDocuments): WorkerHarness {
  const answers: unknown[] = [];
  const fetched: string[] = [];
  const waiters: Array<{ count: number; resolve: (a: unknown[]) => void }> = [];
  const harness: WorkerHarness = {
    answers,
    fetched,
    send: (message) => (sandbox.onmessage as (e: { data: unknown }) => void)({ data: message }),
    answered: (count) =>
      new Promise((resolve) => {
        if (answers.length >= count) resolve(answers.slice());
        else waiters.push({ count, resolve });
      }),
    context: undefined as unknown as vm.Context,
    onAnswer: null,
  };
  const sandbox: Record<string, unknown> = {
    console: { error: () => {}, log: console.log },
    importScripts: (...names: string[]) => {
      for (const name of names) {
        vm.runInContext(readFileSync(nnDir + name, 'utf8'), sandbox, { filename: nnDir + name });
      }
    },
    fetch: (url: string) => {
      fetched.push(url);
      return handler(url);
    },
    postMessage: (answer: unknown) => {
      answers.push(answer);
      harness.onAnswer?.(answer);
      for (const w of waiters.splice(0)) {
        if (answers.length >= w.count) w.resolve(answers.slice());
        else waiters.push(w);
      }
    },
  };
  sandbox.self = sandbox;
  vm.createContext(sandbox);
  const worker = nnDir + 'checkMessage.worker.js';
  vm.runInContext(readFileSync(worker, 'utf8'), sandbox, { filename: worker });
  harness.context = sandbox;
  return harness;
}

/** A Worker stand-in backed by the harness, for the client module. */
export class HarnessWorker implements CheckerWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  readonly harness: WorkerHarness;

  constructor(handler?: FetchHandler) {
    this.harness = startWorkerHarness(handler);
    this.harness.onAnswer = (answer) => {
      if (!this.terminated) this.onmessage?.({ data: answer } as MessageEvent);
    };
  }

  postMessage(message: string): void {
    if (!this.terminated) this.harness.send(message);
  }

  terminate(): void {
    this.terminated = true;
  }

  /** Simulates the worker dying with an uncaught error. */
  crash(message: string): void {
    this.onerror?.({ message, preventDefault() {} } as ErrorEvent);
  }
}
