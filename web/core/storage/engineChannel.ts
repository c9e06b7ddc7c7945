/**
 * The store engine across a message port: `serveStoreEngine` answers calls on the worker's side,
 * `connectStoreEngine` gives the page a `StoreEngine` whose operations are those calls. Errors
 * cross as their name and message; a StoreDecryptError stays one.
 */
import { StoreDecryptError, transferablesOf, type StoreEngine } from './engine';

/** What the page tells the worker's engine when it opens it. */
export interface EngineSettings {
  documentId: string;
  channel: string | null;
}

/** What both ends of the port need: a dedicated worker, its global scope and a MessagePort all fit. */
export interface EnginePort {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
}

type Operations = Omit<StoreEngine, 'backend'>;
type OperationName = keyof Operations;

/** The first call: opens the backend in the worker and answers with its name. */
const OPEN = 'open';

interface Call {
  id: number;
  op: OperationName | typeof OPEN;
  args: unknown[];
}

interface CrossedError {
  name: string;
  message: string;
  entry?: string;
}

type Answer = { id: number; ok: true; value: unknown } | { id: number; ok: false; error: CrossedError };

function crossed(error: unknown): CrossedError {
  if (error instanceof StoreDecryptError) return { name: error.name, message: error.message, entry: error.entry };
  if (error instanceof Error || error instanceof DOMException) return { name: error.name, message: error.message };
  return { name: 'Error', message: String(error) };
}

function revived(error: CrossedError): Error {
  if (error.name === 'StoreDecryptError') return new StoreDecryptError(error.entry ?? '');
  const out = new Error(error.message);
  out.name = error.name;
  return out;
}

/** Answers calls arriving on `port` with the engine that `openEngine` makes on the first call. */
export function serveStoreEngine(port: EnginePort, openEngine: (settings: EngineSettings) => Promise<StoreEngine>): void {
  let engine: Promise<StoreEngine> | undefined;
  port.addEventListener('message', (event: MessageEvent) => {
    const { id, op, args } = event.data as Call;
    void (async () => {
      try {
        let value: unknown;
        if (op === OPEN) {
          engine ??= openEngine(args[0] as EngineSettings);
          engine.catch(() => {
            engine = undefined;
          });
          value = (await engine).backend;
        } else {
          if (!engine) throw new Error('The store engine was not opened');
          const target = await engine;
          value = await (target[op] as (...a: unknown[]) => Promise<unknown>)(...args);
        }
        port.postMessage({ id, ok: true, value } satisfies Answer, transferablesOf(value));
      } catch (error) {
        port.postMessage({ id, ok: false, error: crossed(error) } satisfies Answer);
      }
    })();
  });
}

/**
 * Opens the engine at the other end of `port`. `onGone` receives the function to call when the
 * other end is gone (a worker that cannot load, or stopped): every call waiting then fails, and
 * so does every later one.
 */
export async function connectStoreEngine(
  port: EnginePort,
  settings: EngineSettings,
  onGone?: (fail: (error: Error) => void) => void,
): Promise<StoreEngine> {
  let nextId = 1;
  let gone: Error | undefined;
  const waiting = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();
  port.addEventListener('message', (event: MessageEvent) => {
    const answer = event.data as Answer;
    const call = waiting.get(answer.id);
    if (!call) return;
    waiting.delete(answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(revived(answer.error));
  });
  onGone?.((error) => {
    gone = error;
    for (const call of waiting.values()) call.reject(error);
    waiting.clear();
  });
  const call = <T>(op: Call['op'], ...args: unknown[]): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      if (gone) {
        reject(gone);
        return;
      }
      const id = nextId++;
      waiting.set(id, { resolve: resolve as (value: unknown) => void, reject });
      port.postMessage({ id, op, args } satisfies Call);
    });

  const backend = await call<string>(OPEN, settings);
  return {
    backend,
    setKey: (key) => call('setKey', key),
    loadGroup: (name) => call('loadGroup', name),
    writeGroup: (name, changes) => call('writeGroup', name, changes),
    getEntry: (name) => call('getEntry', name),
    setEntry: (name, text) => call('setEntry', name, text),
    removeEntry: (name) => call('removeEntry', name),
    keys: () => call('keys'),
    clear: () => call('clear'),
    close: () => call('close'),
  };
}
