// The meeting host stand-in in Chromium: two pages embed the same room through the external interface
// script, hold a real WebRTC call (fake camera and microphone), and hang up.
import { test, expect, type Frame, type Page } from '@playwright/test';
import config from '../../playwright.config';

const baseArgs = config.use?.launchOptions?.args ?? [];
test.use({
  launchOptions: {
    ...config.use?.launchOptions,
    // Fake devices answer getUserMedia without a prompt; loopback candidates let the pages connect inside a
    // network namespace that has no other interface.
    args: [
      ...baseArgs,
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream',
      '--allow-loopback-in-peer-connection',
    ],
  },
});

// A page of ours that embeds the meeting as the call screen does.
const HOST_PAGE = '/meeting-host-journey/';

interface HostWindow {
  meetingEvents: string[];
  meetingApi: { executeCommand(name: string): void; dispose(): void };
}

async function joinMeeting(page: Page, room: string, name: string): Promise<Frame> {
  await page.route(`**${HOST_PAGE}`, (route) =>
    route.fulfill({
      contentType: 'text/html',
      body: `<!doctype html><title>host</title><div id="meet" style="width:640px;height:480px"></div>
             <script src="/meet/external_api.js"></script>`,
    }),
  );
  await page.goto(HOST_PAGE);
  await page.evaluate(
    ({ room, name }) => {
      const w = window as unknown as HostWindow & {
        JitsiMeetExternalAPI: new (domain: string, options: object) => HostWindow['meetingApi'] & {
          addEventListener(event: string, listener: () => void): void;
          addListener(event: string, listener: () => void): void;
        };
      };
      w.meetingEvents = [];
      const api = new w.JitsiMeetExternalAPI(`${location.host}/meet`, {
        roomName: room,
        parentNode: document.getElementById('meet'),
        userInfo: { displayName: name, email: `${name}@example.com` },
        configOverwrite: { startWithVideoMuted: false, startWithAudioMuted: false },
        interfaceConfigOverwrite: {},
      });
      api.addEventListener('videoConferenceJoined', () => w.meetingEvents.push('videoConferenceJoined'));
      api.addListener('readyToClose', () => w.meetingEvents.push('readyToClose'));
      w.meetingApi = api;
    },
    { room, name },
  );
  await expect.poll(() => events(page)).toContain('videoConferenceJoined');
  const frame = page.frames().find((f) => f.url().includes(`/meet/${room}`));
  if (!frame) throw new Error('the meeting frame is missing');
  return frame;
}

function events(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as HostWindow).meetingEvents);
}

// The connection states of the page's peers, and the media bytes it has received from them so far.
function peerState(frame: Frame): Promise<{ states: string[]; inboundBytes: number }> {
  return frame.evaluate(async () => {
    type Meeting = { peers: Record<string, RTCPeerConnection> };
    const peers = Object.values((window as unknown as { __meeting: Meeting }).__meeting.peers);
    let inboundBytes = 0;
    for (const pc of peers) {
      const stats = await pc.getStats();
      stats.forEach((report: { type: string; bytesReceived?: number }) => {
        if (report.type === 'inbound-rtp') inboundBytes += report.bytesReceived ?? 0;
      });
    }
    return { states: peers.map((pc) => pc.connectionState), inboundBytes };
  });
}

test('two pages in one room connect, exchange media and hang up', async ({ browser }) => {
  const room = `call_${Date.now()}_journey_${Math.random().toString(36).slice(7)}`;
  const ann = await browser.newPage();
  const ben = await browser.newPage();
  const annFrame = await joinMeeting(ann, room, 'Ann');
  const benFrame = await joinMeeting(ben, room, 'Ben');

  for (const frame of [annFrame, benFrame]) {
    await expect.poll(async () => (await peerState(frame)).states, { timeout: 30_000 }).toEqual(['connected']);
    const before = (await peerState(frame)).inboundBytes;
    await expect.poll(async () => (await peerState(frame)).inboundBytes, { timeout: 30_000 }).toBeGreaterThan(before);
  }
  await expect(annFrame.locator('.tile')).toHaveCount(2);
  await expect(annFrame.locator('.tile .name')).toContainText(['Ann (you)', 'Ben']);

  // The embedding page hangs up through the command; the other page sees the peer go.
  await ann.evaluate(() => (window as unknown as HostWindow).meetingApi.executeCommand('hangup'));
  await expect.poll(() => events(ann)).toContain('readyToClose');
  await expect.poll(async () => (await peerState(benFrame)).states).toEqual([]);
  await expect(benFrame.locator('.tile')).toHaveCount(1);

  // The page's own button does the same.
  await benFrame.getByRole('button', { name: 'Hang up' }).click();
  await expect.poll(() => events(ben)).toContain('readyToClose');
  await ann.close();
  await ben.close();
});
