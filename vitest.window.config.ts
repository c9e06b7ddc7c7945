import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The real desktop window, driven through WebKitWebDriver under Xvfb (see tools/run-tests.sh).
export default defineConfig({
  // Tests seal content with the client's own code, which imports by the web tree's alias.
  resolve: { alias: { '@': fileURLToPath(new URL('./web', import.meta.url)), '@deployment': fileURLToPath(new URL('./web/core/config/deployment.local.ts', import.meta.url)) } },
  test: {
    include: ['tests/e2e/window/**/*.test.ts'],
    environment: 'node',
    // Above every wait inside a test (see WINDOW_WAIT_MS), so a test that fails says what it waited for.
    testTimeout: 240_000,
    hookTimeout: 90_000,
    fileParallelism: false,
    // One more try for a window test that failed on a loaded machine; each attempt makes its own
    // users and windows, and the summary names a test that passed only on the second try.
    retry: 1,
  },
});
