import { describe, expect, test } from 'vitest';
import {
  clickOverlayButton, clickShown, origin, registerUser, signInWindow, typeInto, useWindowWithService, waitForPath,
} from './app';

// Finding another user and adding them to the contacts, in the real window against the local service.
const suite = useWindowWithService('quorbit-window-contacts');

describe('contacts in the desktop window', () => {
  test('a user found by global search is added to the contacts and listed there', async () => {
    const window = suite.window();
    const stamp = Date.now().toString(36);
    const [ann, bob] = [`wann${stamp}`, `wbob${stamp}`];
    await registerUser(ann, `${ann}@example.com`);
    await registerUser(bob, `${bob}@example.com`);

    await signInWindow(window, `${ann}@example.com`);

    // The first visit of the contacts screen detects contacts and reloads with both lists stored.
    await window.navigate(`${origin}/account/contacts`);
    await window.waitForScript(
      `if (!window.__quorbitTest) return null;
      if (window.__contacts === undefined) {
        window.__contacts = null;
        window.__quorbitTest.storedContacts.get('stored_contacts_quorbit').then((list) => { window.__contacts = Array.isArray(list) ? 'stored' : undefined; });
      }
      return window.__contacts === 'stored' && document.querySelector('.contacts-screen') ? true : null;`,
    );

    await window.navigate(`${origin}/account/contacts/search/global`);
    await typeInto(window, '.search-header__field', bob);
    await window.waitForScript(`return [...document.querySelectorAll('.global-user-search .person-row')].some((row) => row.textContent.includes(${JSON.stringify(bob)})) ? true : null`);
    await clickShown(window, '.global-user-search .person-row .person-row__more');
    await clickOverlayButton(window, 'ion-action-sheet', 'View profile');
    await waitForPath(window, `/user/${bob}`);
    await clickShown(window, '.user__menu');
    await clickOverlayButton(window, 'ion-action-sheet', 'Add to contacts');
    await window.waitForScript(`return document.querySelector('ion-alert')?.textContent.includes('User has been added to your contacts') ? true : null`);
    await clickOverlayButton(window, 'ion-alert', 'OK');

    await window.navigate(`${origin}/account/contacts`);
    const listed = await window.waitForScript<boolean>(
      `return [...document.querySelectorAll('.contacts__list--quorbit .person-row')].some((row) => row.textContent.includes(${JSON.stringify(bob)})) || null`,
    );
    expect(listed).toBe(true);
  });
});
