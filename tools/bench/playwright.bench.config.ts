import { defineConfig } from '@playwright/test';

// Benchmarks in Debian's Chromium; each starts the server it needs.
export default defineConfig({
  testDir: '.',
  testMatch: '**/*.bench.ts',
  timeout: 180_000,
  workers: 1,
  retries: 0,
  reporter: [['list']],
  outputDir: '../../build/test-results/bench',
  use: {
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
    },
  },
});
