import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { storedAccount, storedApiServer, storedSystemData } from '@/core/storage';
import {
  blogSocket,
  channelAddress,
  mainSocket,
  openNewTimelineItemsChannel,
  openQrLoginChannel,
  timelineSocket,
  useWebSocketClass,
} from './channels';
import { parseDataFrame, parseRecordFrame } from './frames';
import type { WebSocketClass } from './reconnectingSocket';
import { FakeWebSocket } from './testing/fakeWebSocket';

const logged = vi.hoisted(() => [] as Array<[unknown, string | undefined]>);
vi.mock('@/core/log', async (original) => ({
  ...(await original<typeof import('@/core/log')>()),
  log: (value: unknown, label?: string) => logged.push([value, label]),
}));

const PUBLIC_SERVER = 'http://127.0.0.1:8000';

beforeEach(async () => {
  logged.length = 0;
  FakeWebSocket.reset();
  useWebSocketClass(FakeWebSocket as unknown as WebSocketClass);
  await storedAccount.clear();
  await storedSystemData.clear();
  await storedApiServer.set('stored_api_server', PUBLIC_SERVER);
  await storedAccount.set('stored_account_access_token', 'access-1');
  await storedAccount.set('stored_account_enterprise_token', 'enterprise-1');
  await storedSystemData.set('stored_system_backend_ip', '');
});

afterEach(() => {
  for (const ws of FakeWebSocket.instances) ws.close();
  useWebSocketClass(undefined);
  vi.unstubAllGlobals();
});

async function firstSocket(): Promise<FakeWebSocket> {
  await vi.waitFor(() => expect(FakeWebSocket.instances.length).toBeGreaterThan(0));
  return FakeWebSocket.latest();
}

describe('channel addresses', () => {
  it.each([
    ['https://api.example.org:8443', 'messages', 'wss://api.example.org:8443/ws/messages/'],
    ['http://10.1.2.3:8000', 'counters', 'ws://10.1.2.3:8000/ws/counters/'],
    ['https://test-api.example.org', 'new-timeline-items', 'wss://test-api.example.org/ws/new-timeline-items/'],
  ])('%s + %s -> %s', (server, channel, address) => {
    expect(channelAddress(server, channel)).toBe(address);
  });
});

describe('opening channels', () => {
  it('authenticates a main channel with the access token after opening, on the selected server', async () => {
    const channel = await mainSocket('messages');
    const ws = await firstSocket();
    expect(ws.url).toBe('ws://127.0.0.1:8000/ws/messages/');
    expect(logged).toContainEqual(['ws://127.0.0.1:8000/ws/messages/', 'websocket - WebSocket URL:']);
    ws.open();
    expect(ws.sent).toEqual([JSON.stringify({ token: 'access-1' })]);
    channel!.close();
  });

  it('uses the enterprise backend and token while one is set, but the QR login channel stays public', async () => {
    await storedSystemData.set('stored_system_backend_ip', 'https://corp.example.org:8443');
    const counters = await mainSocket('counters');
    const ws = await firstSocket();
    expect(ws.url).toBe('wss://corp.example.org:8443/ws/counters/');
    ws.open();
    expect(ws.sent).toEqual([JSON.stringify({ token: 'enterprise-1' })]);

    const qr = await openQrLoginChannel();
    await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(2));
    const qrWs = FakeWebSocket.latest();
    expect(qrWs.url).toBe('ws://127.0.0.1:8000/ws/qr-login/');
    qrWs.open();
    expect(qrWs.sent).toEqual([]);
    counters!.close();
    qr.close();
  });

  it.each([
    { name: 'blog', open: () => blogSocket('new-blog-posts', 42), frame: { token: 'access-1', blog_id: '42' } },
    {
      name: 'timeline',
      open: () => openNewTimelineItemsChannel(['news', 'music']),
      frame: { token: 'access-1', tags_list: ['news', 'music'] },
    },
  ])('sends the $name channel its extra member', async ({ open, frame }) => {
    const channel = await open();
    const ws = await firstSocket();
    ws.open();
    expect(ws.sent).toEqual([JSON.stringify(frame)]);
    channel!.close();
  });

  it.each([
    { opener: () => mainSocket('call'), line: 'Access token is not available for mainSocket()' },
    { opener: () => blogSocket('new-blog-posts', 1), line: 'Access token is not available for blogSocket()' },
    { opener: () => timelineSocket('new-timeline-items', []), line: 'Access token is not available for timelineSocket()' },
  ])('yields no channel without a token: $line', async ({ opener, line }) => {
    await storedAccount.remove('stored_account_access_token');
    expect(await opener()).toBeUndefined();
    expect(logged.map(([value]) => value)).toContain(line);
    expect(FakeWebSocket.instances).toHaveLength(0);
  });

  it('authenticates again with a newer stored token when the one it was opened with is refused', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0); // reconnect after 1000 ms
    const channel = await mainSocket('messages');
    vi.mocked(Math.random).mockRestore();
    const frames: unknown[] = [];
    channel!.onmessage = (event) => frames.push(event.data);
    const ws = await firstSocket();
    ws.open();
    ws.receive('Token is invalid or expired.'); // same token stored: nothing more to try
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(ws.sent).toEqual([JSON.stringify({ token: 'access-1' })]);

    await storedAccount.set('stored_account_access_token', 'access-2');
    ws.receive('Token is invalid or expired.');
    await vi.waitFor(() => expect(ws.sent).toHaveLength(2));
    expect(ws.sent[1]).toBe(JSON.stringify({ token: 'access-2' }));
    expect(frames).toEqual(['Token is invalid or expired.', 'Token is invalid or expired.']);

    ws.drop();
    await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(2), { timeout: 3000 });
    FakeWebSocket.latest().open();
    expect(FakeWebSocket.latest().sent).toEqual([JSON.stringify({ token: 'access-2' })]);
    channel!.close();
  });

  it('on an error forgets the chosen server and selects again, while the channel keeps its address', async () => {
    const fetchMock = vi.fn(async (_url: string) => new Response('{}', { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    const channel = await mainSocket('messages');
    const ws = await firstSocket();
    ws.fail();
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled());
    expect(fetchMock.mock.calls[0]![0]).toBe('http://127.0.0.1:8000/api-general/utils/v1/health-check/');
    await vi.waitFor(async () => expect(await storedApiServer.get('stored_api_server')).toBe(PUBLIC_SERVER));
    expect(logged.some(([, label]) => label === 'WebSocket error:')).toBe(true);
    expect(channel!.url).toBe('ws://127.0.0.1:8000/ws/messages/');
    channel!.close();
  });
});

describe('frames', () => {
  it.each([
    ['Authentication successful.', undefined, undefined],
    ['Token is invalid or expired.', undefined, undefined],
    ['[]', undefined, undefined],
    ['not json', undefined, undefined],
    ['{"chat":5,"content":{"text":"x"}}', { chat: 5, content: { text: 'x' } }, { chat: 5, content: { text: 'x' } }],
    ['[{"room_name":"r","is_ended":false}]', [{ room_name: 'r', is_ended: false }], undefined],
  ])('%s', (frame, data, record) => {
    expect(parseDataFrame(frame)).toEqual(data);
    expect(parseRecordFrame(frame)).toEqual(record);
  });
});
