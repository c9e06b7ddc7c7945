// The push service stand-in's page script in Chromium: the client's deferred calls initialise it and log in
// under the user name, a notification the service sends arrives, and clicks reach the click listeners with
// the payload and the action id.
import { test, expect } from '@playwright/test';
import { API, registeredUser } from './support/session';

// Any page the service serves will do: the push socket is reached from loopback pages only (a page that
// Chromium takes for a public one may not open connections to loopback).
const HOST_PAGE = '/v.txt';

interface PushWindow {
  OneSignalDeferred: Array<(service: PushService) => void | Promise<void>>;
  pushClicks: Array<{ data: unknown; actionId: unknown }>;
  pushReady: boolean;
  OneSignal: { __test: { received: Array<{ data: { notificationType: string } }>; simulateClick(id?: string): void } };
}
interface PushService {
  init(options: object): Promise<void>;
  login(id: string): Promise<void>;
  Notifications: {
    addEventListener(name: string, listener: (event: { notification: { additionalData: unknown }; result: { actionId?: string } }) => void): void;
  };
}

test('a pushed notification reaches the logged-in page and its clicks reach the listeners', async ({ page, request }) => {
  const user = await registeredUser(request, 'push');
  await page.goto(HOST_PAGE);
  // As the client does: queue the calls, then load the script.
  await page.evaluate((username) => {
    const w = window as unknown as PushWindow;
    w.pushClicks = [];
    w.OneSignalDeferred = [];
    w.OneSignalDeferred.push(async (service) => {
      await service.init({ appId: 'local-push-app', serviceWorkerPath: 'OneSignalSDKWorker.js' });
      service.Notifications.addEventListener('click', (event) =>
        w.pushClicks.push({ data: event.notification.additionalData, actionId: event.result.actionId ?? null }),
      );
      await service.login(username);
      w.pushReady = true;
    });
    const script = document.createElement('script');
    script.id = 'onesignal-sdk';
    script.src = '/push/sdk/page.js';
    document.head.append(script);
  }, user.username);
  await expect.poll(() => page.evaluate(() => (window as unknown as PushWindow).pushReady === true)).toBe(true);

  const sent = await request.get(`${API}/push/v1/test-receiving/`, { headers: { Authorization: `Bearer ${user.access}` } });
  expect(sent.ok()).toBe(true);
  await expect
    .poll(() => page.evaluate(() => (window as unknown as PushWindow).OneSignal.__test.received.map((n) => n.data.notificationType)))
    .toEqual(['test_receiving']);

  await page.evaluate(() => {
    const test = (window as unknown as PushWindow).OneSignal.__test;
    test.simulateClick();
    test.simulateClick('incoming_call_accept');
  });
  expect(await page.evaluate(() => (window as unknown as PushWindow).pushClicks)).toEqual([
    { data: { notificationType: 'test_receiving' }, actionId: null },
    { data: { notificationType: 'test_receiving' }, actionId: 'incoming_call_accept' },
  ]);
});
