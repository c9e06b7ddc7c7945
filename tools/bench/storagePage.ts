// Opens a blank page in Chromium whose window holds the store module, served by a Vite dev server
// started on a free loopback port (a loopback origin is a secure context, so Web Crypto is there).
import type { Page } from '@playwright/test';
import { createServer, type ViteDevServer } from 'vite';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));

export async function startDevServer(): Promise<{ server: ViteDevServer; origin: string }> {
  const server = await createServer({
    configFile: `${root}/vite.config.ts`,
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
    logLevel: 'error',
  });
  await server.listen();
  const address = server.httpServer?.address();
  if (!address || typeof address === 'string') throw new Error('The dev server has no port');
  return { server, origin: `http://127.0.0.1:${address.port}` };
}

/**
 * Loads a blank document at the origin and exposes `@/core/storage` as `window.storage`, and where
 * the store does its work ("worker" or "page") as `window.storageEngine()`.
 */
export async function openStoragePage(page: Page, origin: string): Promise<void> {
  await page.route(`${origin}/blank.html`, (route) =>
    route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>storage</title>' }),
  );
  await page.goto(`${origin}/blank.html`);
  await page.addScriptTag({
    type: 'module',
    content: [
      "import * as storage from '/core/storage/index.ts';",
      "import * as store from '/core/storage/secure_storage.ts';",
      'window.storageEngine = store.storageEngineKind;',
      'window.storage = storage;',
    ].join('\n'),
  });
  await page.waitForFunction(() => 'storage' in window, undefined, { timeout: 60_000 });
}
