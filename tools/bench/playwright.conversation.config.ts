import { defineConfig } from '@playwright/test';
import base from '../../playwright.config';

// The conversation benchmark signs users in like the journeys do, against the same service.
export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: 'conversation.bench.ts',
  testIgnore: [],
  workers: 1,
  retries: 0,
  reporter: [['list']],
  outputDir: '../../build/test-results/bench',
  webServer: { ...base.webServer, command: 'bash tools/e2e-server.sh', cwd: '../..' } as typeof base.webServer,
});
