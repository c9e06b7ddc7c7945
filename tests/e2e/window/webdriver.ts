// A small WebDriver client for WebKitWebDriver, enough to drive the real desktop window.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const repoRoot = resolve(__dirname, '../../..');
export const shellBinary = resolve(repoRoot, 'build/quorbit');

/**
 * A profile of its own for a suite, so nothing of the developer's data is touched: `env` points
 * the window's data and cache directories into it.
 */
export function tempProfile(name: string): { dir: string; env: Record<string, string>; remove(): Promise<void> } {
  const dir = mkdtempSync(join(tmpdir(), `${name}-`));
  return {
    dir,
    env: { XDG_DATA_HOME: join(dir, 'data'), XDG_CACHE_HOME: join(dir, 'cache') },
    async remove() {
      // The web process may go on writing its caches for a moment after the window closed;
      // a leftover temporary directory is not worth failing the suite for.
      for (let attempt = 0; attempt < 6; attempt++) {
        try {
          rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
          return;
        } catch (error) {
          if (attempt === 5) console.warn(`could not remove ${dir}: ${String(error)}`);
          else await new Promise((r) => setTimeout(r, 1000));
        }
      }
    },
  };
}

export async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? done(address.port) : fail(new Error('no port'))));
    });
  });
}

/**
 * Limits for waiting on the window. A first start on a loaded two-core machine (other suites,
 * builds) can take tens of seconds; the limits only bound a failure, a pass never waits for them.
 */
export const WINDOW_WAIT_MS = 60_000;

/** Polls `probe` until it yields a value, within `timeoutMs`. */
export async function waitFor<T>(probe: () => Promise<T | undefined>, timeoutMs: number, what: string): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      lastError = error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${String(lastError)}` : ''}`);
}

export class WebDriver {
  private constructor(
    private readonly process: ChildProcess,
    private readonly base: string,
  ) {}

  /** Starts WebKitWebDriver; `env` reaches the shell it launches (profile directories, automation). */
  static async start(env: NodeJS.ProcessEnv): Promise<WebDriver> {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: { ...process.env, ...env, QUORBIT_AUTOMATION: '1' },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    const driver = new WebDriver(child, `http://127.0.0.1:${port}`);
    await waitFor(async () => ((await fetch(`${driver.base}/status`)).ok ? true : undefined), 30_000, 'WebKitWebDriver');
    return driver;
  }

  async stop(): Promise<void> {
    this.process.kill();
  }

  async command<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const payload = (await response.json()) as { value: T & { error?: string; message?: string } };
    if (!response.ok) throw new Error(`${method} ${path}: ${payload.value?.error} ${payload.value?.message}`);
    return payload.value;
  }

  /** Starts the shell under automation and returns a session on its window. */
  async openWindow(): Promise<WindowSession> {
    const value = await this.command<{ sessionId: string }>('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: shellBinary, args: [] } },
      },
    });
    return new WindowSession(this, value.sessionId);
  }
}

export class WindowSession {
  constructor(
    private readonly driver: WebDriver,
    readonly id: string,
  ) {}

  private call<T>(method: string, path: string, body?: unknown): Promise<T> {
    return this.driver.command<T>(method, `/session/${this.id}${path}`, body);
  }

  navigate(url: string): Promise<unknown> {
    return this.call('POST', '/url', { url });
  }

  url(): Promise<string> {
    return this.call('GET', '/url');
  }

  title(): Promise<string> {
    return this.call('GET', '/title');
  }

  refresh(): Promise<unknown> {
    return this.call('POST', '/refresh', {});
  }

  /** Runs an async script; the last argument is the callback, as WebDriver defines it. */
  executeAsync<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.call('POST', '/execute/async', { script, args });
  }

  execute<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.call('POST', '/execute/sync', { script, args });
  }

  async waitForScript<T>(script: string, timeoutMs = WINDOW_WAIT_MS): Promise<T> {
    return waitFor(async () => {
      const value = await this.execute<T | null>(script);
      return value === null || value === false ? undefined : value;
    }, timeoutMs, script);
  }

  close(): Promise<unknown> {
    return this.driver.command('DELETE', `/session/${this.id}`);
  }
}
