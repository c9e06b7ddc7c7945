// A service of a journey's own, for journeys that need the service started differently from the shared one
// (another --service-version, say). The web build only ever calls the shared address, so a browser context
// that should use the own service has its requests for that address sent there instead.
import type { BrowserContext } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { ServiceAt } from './session';

export interface OwnService extends ServiceAt {
  stop(): Promise<void>;
}

const LISTENING = /listening on (http:\/\/127\.0\.0\.1:\d+)/;
const SHARED_ADDRESS = /^http:\/\/(127\.0\.0\.1|localhost):8000(?=\/)/;

/** Starts build/quorbit-service on a free loopback port with a data directory of its own. */
export async function startOwnService(extraArgs: string[]): Promise<OwnService> {
  const dataDir = mkdtempSync(join(tmpdir(), 'quorbit-journey-'));
  const child: ChildProcess = spawn(
    'build/quorbit-service',
    ['--port', '0', '--data-dir', dataDir, '--web-root', 'build/web', '--dev-outbox', '--code-sends-per-client', '1000', ...extraArgs],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const origin = await new Promise<string>((resolve, reject) => {
    let seen = '';
    child.stdout!.on('data', (chunk: Buffer) => {
      seen += chunk.toString();
      const found = LISTENING.exec(seen);
      if (found) resolve(found[1]!);
    });
    child.once('exit', (code) => reject(new Error(`the journey's own service ended early (status ${code})`)));
  });
  // Its console keeps being read, so that the service never blocks on a full pipe.
  child.stdout!.resume();

  return {
    origin,
    async prepare(context: BrowserContext): Promise<void> {
      await context.route(SHARED_ADDRESS, (route) => route.continue({ url: route.request().url().replace(SHARED_ADDRESS, origin) }));
      // Realtime channels cannot be sent elsewhere; they stay silent instead of reaching the shared service
      // with tokens it never issued. The screens fetch what they show over HTTP as well.
      await context.routeWebSocket(/^ws:\/\/(127\.0\.0\.1|localhost):8000\//, () => undefined);
    },
    async stop(): Promise<void> {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await ended;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
