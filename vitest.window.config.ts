import { defineConfig } from 'vitest/config';

// The real desktop window, driven through WebKitWebDriver under Xvfb (see tools/run-tests.sh).
export default defineConfig({
  test: {
    include: ['tests/e2e/window/**/*.test.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
