// The composer's side of the message checker: one background worker that judges texts before they
// are sent. Texts are answered in the order they were asked.

export type CheckVerdict = 'allow' | 'deny';

/** What the checker needs of a worker; the real one is `new Worker('/nn/checkMessage.worker.js')`. */
export interface CheckerWorker {
  postMessage(message: string): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

interface Pending {
  resolve: (verdict: CheckVerdict) => void;
  reject: (error: Error) => void;
}

export interface MessageChecker {
  check(text: string): Promise<CheckVerdict>;
  /** Stops the worker; texts still waiting are rejected. The next check starts a new worker. */
  stop(): void;
}

export function createMessageChecker(
  startWorker: () => CheckerWorker = () => new Worker('/nn/checkMessage.worker.js'),
): MessageChecker {
  let worker: CheckerWorker | null = null;
  let pending: Pending[] = [];

  function failAll(error: Error) {
    const waiting = pending;
    pending = [];
    for (const p of waiting) p.reject(error);
  }

  function stop() {
    worker?.terminate();
    worker = null;
    failAll(new Error('The message checker was stopped'));
  }

  function ensureWorker(): CheckerWorker {
    if (worker) return worker;
    const started = startWorker();
    started.onmessage = (event: MessageEvent) => {
      const next = pending.shift();
      if (!next) return;
      const answer: unknown = event.data;
      if (answer === 'allow' || answer === 'deny') {
        next.resolve(answer);
      } else {
        const reason =
          answer && typeof answer === 'object' && 'error' in answer ? String(answer.error) : JSON.stringify(answer);
        next.reject(new Error(`Message checker failed: ${reason}`));
      }
    };
    started.onerror = (event: ErrorEvent) => {
      // A worker that crashed cannot be trusted to answer the texts it holds: start afresh.
      event.preventDefault?.();
      started.terminate();
      if (worker === started) worker = null;
      failAll(new Error(`Message checker failed: ${event.message || 'the worker stopped'}`));
    };
    worker = started;
    return started;
  }

  function check(text: string): Promise<CheckVerdict> {
    if (typeof text !== 'string') {
      return Promise.reject(new TypeError('checkMessage expects a text'));
    }
    const target = ensureWorker();
    return new Promise<CheckVerdict>((resolve, reject) => {
      pending.push({ resolve, reject });
      target.postMessage(text);
    });
  }

  return { check, stop };
}

let shared: MessageChecker | null = null;

/** Judges a text in the shared checker worker (started on first use). */
export function checkMessage(text: string): Promise<CheckVerdict> {
  shared ??= createMessageChecker();
  return shared.check(text);
}
