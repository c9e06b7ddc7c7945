import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AlertOptions } from '@ionic/vue';

/** The alert the code created last, and the role it will be dismissed with. */
let shown: AlertOptions | undefined;
let dismissRole: string | undefined;

vi.mock('@ionic/vue', () => ({
  alertController: {
    create: async (options: AlertOptions) => {
      shown = options;
      return {
        present: async () => undefined,
        onDidDismiss: async () => ({ role: dismissRole }),
      };
    },
  },
}));

const { confirmAction, showError, showShareReceived } = await import('./dialogs');

beforeEach(() => {
  shown = undefined;
  dismissRole = undefined;
});

describe('confirmation dialog', () => {
  it.each([
    ['confirm', true],
    ['cancel', false],
    ['backdrop', false], // clicked outside
    [undefined, false], // closed by code
  ])('closed with role %s resolves %s', async (role, expected) => {
    dismissRole = role;
    expect(await confirmAction('Delete this chat?', 'Delete')).toBe(expected);
    expect(shown).toMatchObject({
      header: 'Action confirmation',
      message: 'Delete this chat?',
      cssClass: 'alert-confirm-action',
      buttons: [
        { text: 'Cancel', role: 'cancel' },
        { text: 'Delete', role: 'confirm' },
      ],
    });
  });
});

describe('error dialog', () => {
  it('offers only the cancel button and resolves false', async () => {
    dismissRole = 'cancel';
    expect(await showError('Something broke')).toBe(false);
    expect(shown).toMatchObject({
      header: 'Error',
      message: 'Something broke',
      cssClass: 'alert-confirm-action',
      buttons: [{ text: 'Cancel', role: 'cancel' }],
    });
  });
});

describe('shared content alert', () => {
  it.each([
    ['photo.jpg', 'Shared data: photo.jpg'],
    [{ files: ['a.txt'] }, 'Shared data: {"files":["a.txt"]}'],
  ])('shows %j', async (detail, message) => {
    await showShareReceived(detail);
    expect(shown).toEqual({ header: 'A share received', message, buttons: ['Action'] });
  });
});
