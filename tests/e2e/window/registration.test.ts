import { describe, expect, test } from 'vitest';
import { clickShown, latestCodeFor, origin, settledOnLogin, typeInto, useWindowWithService, waitForPath } from './app';

// Registration in the real window, against the local service started here on the address the
// local deployment calls (the suite runs in a namespace with only loopback).
const suite = useWindowWithService('quorbit-window-registration');

describe('registration in the desktop window', () => {
  test('registers, walks the onboarding and lands on the timeline', async () => {
    const window = suite.window();
    await window.navigate(`${origin}/`);
    // The first start writes the defaults and reloads into the login screen.
    await settledOnLogin(window);
    await clickShown(window, '.login__register');
    await waitForPath(window, '/register');

    // Each attempt (a retry too) registers a name of its own.
    const stamp = Date.now().toString(36);
    const email = `window.${stamp}@example.com`;
    await typeInto(window, '.register__username', `Window User ${stamp}`);
    expect(await window.execute<string>(`return document.querySelector('.register__username input').value`)).toBe(
      `@window_user_${stamp}`,
    );
    await typeInto(window, '.register__address', email);
    await clickShown(window, '.register__send');
    await window.waitForScript(`return document.querySelector('.register__code') ? true : null`);
    await typeInto(window, '.register__code', await latestCodeFor(email));
    await clickShown(window, '.register__confirm');
    await waitForPath(window, '/onboarding/welcome');

    const keys = await window.executeAsync<{ pub: string | null; priv: string | null; name: unknown }>(
      `const done = arguments[arguments.length - 1];
      const account = window.__quorbitTest.storedAccount;
      Promise.all([account.get('stored_account_public_key'), account.get('stored_account_private_key'),
        account.get('stored_account_username')])
        .then(([pub, priv, name]) => done({ pub, priv, name }), (e) => done({ error: String(e) }));`,
    );
    expect(keys.name).toBe(`window_user_${stamp}`);
    expect(JSON.parse(keys.pub ?? '{}').e).toBe('AQAB');
    expect(JSON.parse(keys.priv ?? '{}').d).toBeTruthy();

    await clickShown(window, '.onb__start');
    for (const next of ['did', 'notifications', 'tags', 'events', 'chats', 'blogs']) {
      await waitForPath(window, `/onboarding/${next}`);
      await clickShown(window, '.onb__next');
    }
    await waitForPath(window, '/onboarding/congratulations');
    await clickShown(window, '.onb__finish');
    await waitForPath(window, '/timeline');
  });
});
