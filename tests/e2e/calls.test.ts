import { test, expect, type Frame, type Page } from '@playwright/test';
import { api, createSecureChat, shot, signedInUser, type SignedInUser } from './support/session';

/**
 * Calls between two users against the local service and its meeting host: a call placed from a
 * two-person chat, rung through to the other side and answered, held over a real peer connection
 * and hung up, with both histories showing it; a declined call; and a push notification click that
 * opens a chat at its message.
 */

test.describe.configure({ timeout: 300_000 });

const POLL_PERIOD_MS = 5000;

/** The room of the call screen in front. */
async function callRoom(page: Page): Promise<string> {
  await expect(page).toHaveURL(/\/calls\/call\?/);
  const room = await page.locator('.call-screen:visible').getAttribute('data-room', { timeout: 30_000 });
  expect(room).toMatch(/^call_\d+_/);
  return room!;
}

/** The meeting frame of a room, once the meeting in it has been joined. */
async function joinedMeeting(page: Page, room: string): Promise<Frame> {
  await expect(page.locator('.call-screen:visible')).toHaveAttribute('data-joined', 'true', { timeout: 60_000 });
  const frame = page.frames().find((f) => f.url().includes(`/meet/${encodeURIComponent(room)}`));
  if (!frame) throw new Error(`no meeting frame for ${room}`);
  return frame;
}

/** The connection states of the meeting page's peers and the media bytes it received from them. */
function peerState(frame: Frame): Promise<{ states: string[]; inboundBytes: number }> {
  return frame.evaluate(async () => {
    const meeting = (window as unknown as { __meeting: { peers: Record<string, RTCPeerConnection> } }).__meeting;
    const peers = Object.values(meeting.peers);
    let inboundBytes = 0;
    for (const pc of peers) {
      (await pc.getStats()).forEach((report: { type: string; bytesReceived?: number }) => {
        if (report.type === 'inbound-rtp') inboundBytes += report.bytesReceived ?? 0;
      });
    }
    return { states: peers.map((pc) => pc.connectionState), inboundBytes };
  });
}

async function mediaFlows(frame: Frame): Promise<void> {
  await expect.poll(async () => (await peerState(frame)).states, { timeout: 60_000 }).toEqual(['connected']);
  const before = (await peerState(frame)).inboundBytes;
  await expect.poll(async () => (await peerState(frame)).inboundBytes, { timeout: 30_000 }).toBeGreaterThan(before);
}

/** The call screen rung by the poll (or a push click) on the callee's ordinary screen. */
async function rungThrough(callee: Page, caller: string, room: string): Promise<void> {
  await expect(callee).toHaveURL(new RegExp(`/calls/call\\?from=${caller}&crn=${room}$`), { timeout: POLL_PERIOD_MS * 4 });
  await expect(callee.locator('.call-screen__incoming')).toHaveAttribute('data-caller', caller);
}

/** The history's row of a room, once the history lists it. */
function historyRow(page: Page, room: string) {
  return page.locator(`.calls-screen:visible .call-row[data-room="${room}"]`);
}

const seconds = (hhmmss: string) => hhmmss.split(':').reduce((total, part) => total * 60 + Number(part), 0);

async function listedDuration(page: Page, room: string): Promise<number> {
  const text = (await historyRow(page, room).locator('.call-row__duration').textContent()) ?? '';
  const found = /\((\d{2,}:\d{2}:\d{2})\)/.exec(text);
  if (!found) throw new Error(`no duration in "${text}"`);
  return seconds(found[1]!);
}

async function twoUsers(browser: Parameters<typeof signedInUser>[0], request: Parameters<typeof signedInUser>[1]): Promise<[SignedInUser, SignedInUser]> {
  return [await signedInUser(browser, request, 'kan'), await signedInUser(browser, request, 'kbo')];
}

test('ann calls bob from their chat; he answers, both meetings carry media, ann hangs up and both histories keep the call', async ({ browser, request }) => {
  const [ann, bob] = await twoUsers(browser, request);
  const a = ann.page;
  const b = bob.page;
  const chatId = await createSecureChat(a, bob.username);
  await b.goto('/chats');
  await expect(b.locator('.chats-screen')).toBeVisible();

  let room = '';
  await test.step('ann places the call from the chat; the address carries a room of her own', async () => {
    await expect(a.locator('.conversation__call')).toBeVisible({ timeout: 30_000 });
    await a.locator('.conversation__call').click();
    room = await callRoom(a);
    expect(room.split('_')[2]).toBe(ann.username);
    expect(new URL(a.url()).searchParams.get('to')).toBe(bob.username);
    expect(new URL(a.url()).searchParams.get('crn')).toBe(room);
  });

  await test.step('bob is rung through and answers', async () => {
    await rungThrough(b, ann.username, room);
    await shot(b, 'call-incoming');
    await b.locator('.call-screen__accept').click();
  });

  let joinedBy = 0;
  await test.step('both meetings are joined and media flows both ways', async () => {
    const [fa, fb] = [await joinedMeeting(a, room), await joinedMeeting(b, room)];
    joinedBy = Date.now();
    await Promise.all([mediaFlows(fa), mediaFlows(fb)]);
    await shot(a, 'call-meeting');
  });

  let lasted = 0;
  await test.step('ann hangs up; both screens return to the history', async () => {
    const fa = await joinedMeeting(a, room);
    lasted = Math.floor((Date.now() - joinedBy) / 1000);
    await fa.locator('#hangup').click();
    await expect(a).toHaveURL(/\/calls$/, { timeout: 30_000 });
    await expect(b).toHaveURL(/\/calls$/, { timeout: 30_000 });
  });

  await test.step('both histories list the call with at least the seconds it lasted', async () => {
    for (const [page, status] of [[a, 'outgoing'], [b, 'incoming']] as const) {
      const row = historyRow(page, room);
      await expect(row).toBeVisible({ timeout: 30_000 });
      await expect(row).toHaveAttribute('data-status', status);
      await expect.poll(() => listedDuration(page, room), { timeout: 30_000 }).toBeGreaterThanOrEqual(lasted);
    }
    await shot(a, 'calls-history');
    // The chat heard of the call's start and end.
    const history = await api<{ data: { content: Record<string, unknown> }[] }>(request, ann, 'get', `/messages/v1/${chatId}/all/`);
    expect(history.body.data.length).toBeGreaterThanOrEqual(2);
  });
});

test('bob declines a call from ann: hers shows it dropped, his missed', async ({ browser, request }) => {
  const [ann, bob] = await twoUsers(browser, request);
  const a = ann.page;
  const b = bob.page;
  await b.goto('/chats');
  await expect(b.locator('.chats-screen')).toBeVisible();

  await a.goto(`/calls/call?to=${bob.username}&crn=call_0_${ann.username}_old`);
  const room = await callRoom(a);
  expect(room).not.toBe(`call_0_${ann.username}_old`);

  await rungThrough(b, ann.username, room);
  await b.locator('.call-screen__decline').click();
  await expect(b).toHaveURL(/\/calls$/);
  // The end of the call reaches ann's screen through the call channel.
  await expect(a).toHaveURL(/\/calls$/, { timeout: 30_000 });

  await expect(historyRow(a, room)).toHaveAttribute('data-status', 'dropped', { timeout: 30_000 });
  await expect(historyRow(b, room)).toHaveAttribute('data-status', 'missed', { timeout: 30_000 });
  await expect(historyRow(b, room).locator('.call-row__duration')).toHaveCount(0);
});

interface PushStandIn {
  login(externalId: string): Promise<void>;
  __test: { received: Array<{ id: string | number; data?: Record<string, unknown> }>; simulateClick(action: string, id?: string | number): void };
}

test('a push click on "go to message" of a new message opens the chat at that message', async ({ browser, request }) => {
  const [ann, bob] = await twoUsers(browser, request);
  const b = bob.page;
  const created = await api<{ chat_id: string }>(request, ann, 'post', '/chats/v1/chat/create/', {
    chat_name: '', chat_description: '', chat_avatar: '', participants: [bob.username], is_public: false,
  });
  const chatId = String(created.body.chat_id);
  const stamp = Date.now().toString(36);
  const post = async (text: string) =>
    (await api<{ message_id: number }>(request, ann, 'post', `/messages/v1/message/${chatId}/create/`, { content: { text } })).body.message_id;

  await b.goto('/chats');
  await expect(b.locator('.chats-screen')).toBeVisible();
  // The subscription as the push service keeps it for the signed-in user across document loads.
  await b.waitForFunction(() => typeof (window as unknown as { OneSignal?: PushStandIn }).OneSignal?.login === 'function');
  await b.evaluate((name) => (window as unknown as { OneSignal: PushStandIn }).OneSignal.login(name), bob.username);

  const target = await post(`The one to jump to ${stamp}`);
  expect(target).toEqual(expect.any(Number));
  for (let i = 0; i < 40; i++) await post(`Filler ${i} ${stamp}`);
  const pushed = () =>
    b.evaluate(
      (message) =>
        (window as unknown as { OneSignal: PushStandIn }).OneSignal.__test.received.find(
          (n) => n.data?.notificationType === 'new_message' && String(n.data?.message_id) === String(message),
        )?.id,
      target,
    );
  await expect.poll(pushed, { timeout: 30_000 }).toBeDefined();
  const notificationId = await pushed();
  await b.evaluate(
    (id) => (window as unknown as { OneSignal: PushStandIn }).OneSignal.__test.simulateClick('new_chat_message_go_to_message', id),
    notificationId!,
  );

  await expect(b).toHaveURL(new RegExp(`/chats/chat/${chatId}#${target}$`));
  const jumpedTo = b.locator('.message-item', { hasText: `The one to jump to ${stamp}` });
  await expect(jumpedTo).toBeInViewport({ timeout: 30_000 });
  await expect(b.locator('.message-item', { hasText: `Filler 39 ${stamp}` })).not.toBeInViewport();
});
