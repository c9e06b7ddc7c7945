import { defineConfig } from '@playwright/test';

// Browser journeys run in Debian's Chromium against the local service, which serves the web
// build at the same address the `local` deployment calls (127.0.0.1:8000).
export default defineConfig({
  testDir: './tests/e2e',
  testMatch: '**/*.test.ts',
  testIgnore: ['window/**'],
  timeout: 120_000,
  // Document loads can take seconds on a busy two-core machine; a slow pass is still a pass, and
  // these limits only bound how long a failure takes to show.
  expect: { timeout: 20_000 },
  workers: 2,
  // One more try for a journey that failed; the summary still names it as flaky, so an
  // intermittent fault stays visible without failing the whole run.
  retries: 1,
  reporter: [['list'], ['json', { outputFile: 'build/test-results/playwright.json' }]],
  outputDir: 'build/test-results/playwright',
  use: {
    baseURL: 'http://127.0.0.1:8000',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: [
        '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        // A camera and microphone that need no device and no permission prompt.
        '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
      ],
    },
    screenshot: 'only-on-failure',
  },
  webServer: {
    command: 'bash tools/e2e-server.sh',
    url: 'http://127.0.0.1:8000/v.txt',
    reuseExistingServer: false,
    timeout: 60_000,
    stdout: 'pipe',
  },
});
