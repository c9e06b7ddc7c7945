import { describe, expect, test } from 'vitest';
import { createHash, webcrypto } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { encryptEnvelope } from '../../../web/core/storage/envelope';
import { latestCodeFor, origin, registerUser, service, signInWindow, useWindowWithService } from './app';
import { WINDOW_WAIT_MS, waitFor } from './webdriver';

// A secure chat in the real window: a message sealed by the other member arrives live and is shown
// decrypted, while the service's database holds no trace of its text.
const suite = useWindowWithService('quorbit-window-conversation');

async function call<T>(token: string, method: string, path: string, body?: unknown): Promise<T> {
  const answer = await fetch(`${service}/api-general${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${text}`);
  return JSON.parse(text) as T;
}

const fingerprint = (jwkText: string) => {
  const jwk = JSON.parse(jwkText) as { n: string; e: string };
  return createHash('sha256').update(`${jwk.n}:${jwk.e}`, 'utf8').digest('hex');
};

async function wrapFor(jwkText: string, key: Uint8Array): Promise<string> {
  const publicKey = await webcrypto.subtle.importKey('jwk', JSON.parse(jwkText) as JsonWebKey, { name: 'RSA-OAEP', hash: 'SHA-256' }, false, ['encrypt']);
  return Buffer.from(await webcrypto.subtle.encrypt({ name: 'RSA-OAEP' }, publicKey, key)).toString('base64');
}

describe('a secure conversation in the desktop window', () => {
  test('a sealed message arrives live and is shown decrypted; the service never stores its text', async () => {
    const window = suite.window();
    const stamp = Date.now().toString(36);
    const [ann, bob] = [`vann${stamp}`, `vbob${stamp}`];
    await registerUser(ann, `${ann}@example.com`);

    await signInWindow(window, `${ann}@example.com`);

    // Bob: registered through the API, with a key pair made here.
    const bobEmail = `${bob}@example.com`;
    const registered = await fetch(`${service}/api-general/auth/v1/register/`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username: bob, main_email: bobEmail }) });
    const { verify_id } = (await registered.json()) as { verify_id: string };
    const session = await fetch(`${service}/api-general/auth/v1/register/confirm/`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ verify_id, verify_token: await latestCodeFor(bobEmail), session: 'window', device_id: 'window' }),
    });
    const { access: bobToken } = (await session.json()) as { access: string };
    const pair = await webcrypto.subtle.generateKey({ name: 'RSA-OAEP', modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]), hash: 'SHA-256' }, true, ['encrypt', 'decrypt']);
    const bobPublic = JSON.stringify(await webcrypto.subtle.exportKey('jwk', pair.publicKey));
    await call(bobToken, 'POST', '/key/v1/save/', { data: { public_key: bobPublic } });

    // Ann's public key reaches the service while the window finishes her first start.
    let annPublic = '';
    for (let attempt = 0; attempt < 150 && !annPublic; attempt += 1) {
      const listed = await call<Record<string, string[]>>(bobToken, 'POST', '/key/v1/public/list/users/', { users_list: [ann] });
      annPublic = listed[ann]?.[0] ?? '';
      if (!annPublic) await new Promise((resolve) => setTimeout(resolve, 200));
    }
    expect(annPublic).not.toBe('');

    const key = webcrypto.getRandomValues(new Uint8Array(32));
    const chat = await call<{ chat_id: string | number }>(bobToken, 'POST', '/chats/v1/chat/create/', {
      chat_name: 'Harbour', chat_description: '', chat_avatar: '', participants: [ann], is_public: false, is_secure: true,
      participants_keys: { [bob]: { [fingerprint(bobPublic)]: await wrapFor(bobPublic, key) }, [ann]: { [fingerprint(annPublic)]: await wrapFor(annPublic, key) } },
    });

    await window.navigate(`${origin}/chats/chat/${chat.chat_id}`);
    await window.waitForScript(`return document.querySelector('.rich-editor__input') && !document.querySelector('.conversation__progress') ? true : null`);

    const text = `Sealed at the harbour ${stamp}`;
    await call(bobToken, 'POST', `/messages/v1/message/${chat.chat_id}/create/`, { content: { encrypt_data: await encryptEnvelope(JSON.stringify({ text }), key, 'isk') } });
    const shown = await window.waitForScript<boolean>(
      `return [...document.querySelectorAll('.conversation .message-item')].some((item) => item.textContent.includes(${JSON.stringify(text)})) || null`,
    );
    expect(shown).toBe(true);

    const dataDir = suite.dataDir();
    const bytes = readdirSync(dataDir).filter((name) => name.startsWith('quorbit.sqlite3')).map((name) => readFileSync(join(dataDir, name)).toString('latin1')).join('');
    expect(bytes).not.toContain(text);

    // The chats badge of the bottom menu: gone once the open chat has reported what was read, back
    // without a reload when the next message arrives while the chat list is shown.
    const visibleChatsBadge = `const badge = [...document.querySelectorAll('.bottom-menu__item--chats .bottom-menu__badge')].find((node) => node.offsetParent !== null);`;
    // Ann's open chat reports what she has read a moment after showing it.
    await waitFor(async () => {
      const history = await call<{ data: { readed_by: { username: string }[] }[] }>(bobToken, 'GET', `/messages/v1/${chat.chat_id}/all/`);
      return history.data.at(-1)?.readed_by.some((reader) => reader.username === ann) ? true : undefined;
    }, WINDOW_WAIT_MS, 'the read report of the open chat');
    await window.navigate(`${origin}/chats`);
    await window.waitForScript(`${visibleChatsBadge} return document.querySelector('.chats-screen') && !badge ? true : null`);
    await call(bobToken, 'POST', `/messages/v1/message/${chat.chat_id}/create/`, { content: { encrypt_data: await encryptEnvelope(JSON.stringify({ text: `Still there? ${stamp}` }), key, 'isk') } });
    const badge = await window.waitForScript<string>(`${visibleChatsBadge} return badge ? badge.textContent.trim() : null`);
    expect(badge).toBe('1');
  });
});
