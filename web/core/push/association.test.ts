import { afterEach, describe, expect, it, vi } from 'vitest';

/** A fresh copy of the push module (its script state is per document load). */
async function freshPush() {
  vi.resetModules();
  document.getElementById('onesignal-sdk')?.remove();
  delete window.OneSignalDeferred;
  delete (window as { OneSignal?: unknown }).OneSignal;
  return import('./index');
}

function pushScript(): HTMLScriptElement {
  const script = document.getElementById('onesignal-sdk');
  if (!(script instanceof HTMLScriptElement)) throw new Error('no push script element');
  return script;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('push association', () => {
  it.each([
    ['the script was never requested', false, () => undefined],
    ['the script failed to load', true, () => pushScript().dispatchEvent(new Event('error'))],
    ['the address answered with something else', true, () => pushScript().dispatchEvent(new Event('load'))],
  ])('fails softly with the script message when %s', async (_name, requested, settle) => {
    const push = await freshPush();
    if (requested) push.loadPushScript();
    const login = push.associatePushWithUser('ada');
    settle();
    await expect(login).rejects.toThrow('OneSignal script failed to load.');
    await expect(push.pushLogout()).rejects.toThrow('OneSignal script failed to load.');
  });

  it('logs the subscription out, then in under the user name, once the script is there', async () => {
    const push = await freshPush();
    push.loadPushScript();
    expect(pushScript().src).toContain('/push/sdk/page.js');
    const calls: string[] = [];
    const service = {
      login: async (id: string) => void calls.push(`login ${id}`),
      logout: async () => void calls.push('logout'),
    };
    const association = push.associatePushWithUser('ada');
    // The page script runs what was queued before it loaded, and every later call at once.
    const queued = [...window.OneSignalDeferred!];
    window.OneSignalDeferred!.push = (callback) => {
      void callback(service);
      return 0;
    };
    (window as { OneSignal?: unknown }).OneSignal = service;
    pushScript().dispatchEvent(new Event('load'));
    for (const callback of queued) await callback(service);
    await association;
    expect(calls).toEqual(['logout', 'login ada']);
  });

  it('gives up on a push service that never answers', async () => {
    vi.useFakeTimers();
    const push = await freshPush();
    push.loadPushScript();
    (window as { OneSignal?: unknown }).OneSignal = {};
    pushScript().dispatchEvent(new Event('load'));
    const login = push.pushLogin('ada');
    const settled = expect(login).rejects.toThrow('OneSignal did not answer login in time.');
    await vi.advanceTimersByTimeAsync(push.PUSH_CALL_TIMEOUT_MS);
    await settled;
  });
});

describe('push script still loading', () => {
  it('does not hold the sign-in sequence longer than the time limit', async () => {
    vi.useFakeTimers();
    const push = await freshPush();
    // The request never ends: the element is not put into the document, so nothing loads it.
    const append = vi.spyOn(document.head, 'appendChild').mockImplementation((node) => node);
    push.loadPushScript();
    append.mockRestore();
    const login = push.associatePushWithUser('ada');
    const settled = expect(login).rejects.toThrow('OneSignal did not answer logout in time.');
    await vi.advanceTimersByTimeAsync(push.PUSH_CALL_TIMEOUT_MS);
    await settled;
  });
});

describe('push clicks', () => {
  it('wires notification clicks to the link store once the script has loaded, however long that takes', async () => {
    const push = await freshPush();
    vi.useFakeTimers();
    // Kept out of the document, the element loads nothing until the test says it has.
    const append = vi.spyOn(document.head, 'appendChild').mockImplementation((node) => node);
    push.loadPushScript();
    const script = append.mock.calls[0]![0] as HTMLScriptElement;
    append.mockRestore();
    const links: string[] = [];
    const listening = push.listenToPushClicks((link) => links.push(link));
    // Longer than any call's time limit: wiring clicks must still happen.
    await vi.advanceTimersByTimeAsync(push.PUSH_CALL_TIMEOUT_MS * 3);
    const listeners = new Map<string, (event: unknown) => void>();
    const service = {
      login: async () => undefined,
      logout: async () => undefined,
      Notifications: { addEventListener: (name: string, listener: (event: unknown) => void) => void listeners.set(name, listener) },
    };
    // The page script runs every later call at once.
    window.OneSignalDeferred!.push = (callback) => {
      void callback(service);
      return 0;
    };
    (window as { OneSignal?: unknown }).OneSignal = service;
    script.dispatchEvent(new Event('load'));
    await listening;
    expect([...listeners.keys()].sort()).toEqual(['click', 'dismiss', 'permissionPromptDisplay']);
    listeners.get('click')!({ notification: { additionalData: { notificationType: 'new_message', chat_id: 3, message_id: 8 } }, result: { actionId: 'new_chat_message_go_to_message' } });
    await vi.advanceTimersByTimeAsync(0);
    expect(links).toEqual(['/chats/chat/3#8']);
  });
});
