import { describe, expect, it, vi } from 'vitest';

const menu = { enable: vi.fn(async () => true), close: vi.fn(async () => true) };
vi.mock('@ionic/vue', () => ({ menuController: menu }));
const { applyMenuRule, isMenuAllowed } = await import('./menuRule');

describe('menu rule', () => {
  it.each([
    ['Login', '/login', false],
    ['Register', '/register', false],
    ['Splash', '/splash', false],
    ['Call', '/calls/call', false],
    ['OnbWelcome', '/onboarding/welcome', false],
    ['OnbSave-an-encryption-key-backup', '/onboarding/key-backup', false],
    ['Calls', '/calls', true],
    ['Logout', '/logout', true],
    ['Out', '/out', true],
    ['Timeline', '/timeline', true],
  ])('%s (%s): menu allowed %s', (name, path, allowed) => {
    expect(isMenuAllowed(name, path)).toBe(allowed);
  });

  it('closes and disables the side menu where it is not allowed, enables it elsewhere', async () => {
    await applyMenuRule('Login', '/login');
    expect(menu.close).toHaveBeenCalledWith('menu');
    expect(menu.enable).toHaveBeenLastCalledWith(false, 'menu');
    await applyMenuRule('Chats', '/chats');
    expect(menu.enable).toHaveBeenLastCalledWith(true, 'menu');
  });
});
