import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { storedAccount, storedApiServer, storedSystemData } from '@/core/storage';
import { useWebSocketClass } from './channels';
import { closeCountersChannel, counters, openCountersChannel, resetCounters, updateCounters } from './counters';
import type { WebSocketClass } from './reconnectingSocket';
import { FakeWebSocket } from './testing/fakeWebSocket';

const api = vi.hoisted(() => ({ api_getAllCounters: vi.fn(), api_syncCounters: vi.fn() }));
vi.mock('./api', () => api);

beforeEach(async () => {
  vi.clearAllMocks();
  resetCounters();
  FakeWebSocket.reset();
  useWebSocketClass(FakeWebSocket as unknown as WebSocketClass);
  await storedAccount.clear();
  await storedApiServer.set('stored_api_server', 'http://127.0.0.1:8000');
  await storedSystemData.set('stored_system_backend_ip', '');
  await storedAccount.set('stored_account_access_token', 'access-1');
});

afterEach(() => {
  closeCountersChannel();
  useWebSocketClass(undefined);
});

describe('updateCounters', () => {
  it('starts at zero with no chat counts', () => {
    expect(counters.chats).toBe(0);
    expect(counters.notifications).toBe(0);
    expect(counters.each_chat).toEqual({});
  });

  it('copies the numbers and merges each_chat: other chats keep their counts', async () => {
    await updateCounters({ chats: 3, notifications: 2, each_chat: { '5': 1, '7': 2 } });
    await updateCounters({ chats: 4, each_chat: { '7': 9 } });
    expect(counters.chats).toBe(4);
    expect(counters.notifications).toBe(2);
    expect(counters.each_chat).toEqual({ '5': 1, '7': 9 });
  });

  it.each([
    [{ notifications: 0 }, false],
    [{ notifications: 3 }, true],
    [{ chats: 1 }, false],
  ])('after %j has_inapp_notifications is %s', async (answer, flag) => {
    await updateCounters(answer);
    expect(await storedAccount.get('stored_account_has_inapp_notifications')).toBe(flag);
  });
});

describe('the counters channel', () => {
  async function openedSocket(): Promise<FakeWebSocket> {
    await vi.waitFor(() => expect(FakeWebSocket.instances.length).toBeGreaterThan(0));
    const ws = FakeWebSocket.latest();
    ws.open();
    return ws;
  }

  it.each([
    ['Authentication successful.', false],
    ['Token is invalid or expired.', false],
    ['[]', false],
    ['null', false],
    ['false', false],
    ['0', false],
    ['""', false],
    ['not json', false],
    ['{"chats":1}', true],
    ['1', true],
    ['[1]', true],
    ['true', true],
  ])('frame %s refreshes: %s', async (frame, refreshes) => {
    api.api_getAllCounters.mockResolvedValue({ status: 200, data: { chats: 6, notifications: 0, each_chat: { '1': 6 } } });
    await openCountersChannel();
    const ws = await openedSocket();
    ws.receive(frame);
    if (refreshes) {
      await vi.waitFor(() => expect(counters.chats).toBe(6));
      expect(await storedAccount.get('stored_account_counters')).toEqual({ chats: 6, notifications: 0, each_chat: { '1': 6 } });
    } else {
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(api.api_getAllCounters).not.toHaveBeenCalled();
    }
  });

  it('keeps at most one channel open, and a closed one stays closed', async () => {
    const first = await openCountersChannel();
    await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(1));
    const second = await openCountersChannel();
    await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(2));
    const [a, b] = FakeWebSocket.instances;
    expect(a!.readyState).toBe(FakeWebSocket.CLOSED);
    expect(b!.readyState).not.toBe(FakeWebSocket.CLOSED);
    first!.close(); // closing a replaced handle does not touch the live one
    expect(b!.readyState).not.toBe(FakeWebSocket.CLOSED);
    second!.close();
    expect(b!.readyState).toBe(FakeWebSocket.CLOSED);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(FakeWebSocket.instances).toHaveLength(2);
  });

  it('opens nothing without a token', async () => {
    await storedAccount.remove('stored_account_access_token');
    expect(await openCountersChannel()).toBeUndefined();
    expect(FakeWebSocket.instances).toHaveLength(0);
  });
});
