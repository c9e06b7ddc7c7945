import { describe, expect, it, vi } from 'vitest';

vi.mock('@/core/router', () => ({ router: {} }));
const { fallbackBackTarget } = await import('./navigation');

describe('fallbackBackTarget', () => {
  it.each([
    ['/chats/chat/12', { back: '/chats' }, '/chats'],
    ['/chats/chat/12', null, '/chats'],
    ['/chats/chat/12', { back: null }, '/chats'],
    ['/chats/chat/12#340', undefined, '/chats'],
    ['/settings?tab=1', {}, '/settings'],
    ['/timeline', { back: '/blogs/blog/3' }, '/blogs/blog/3'],
  ])('%s with %j -> %s', (path, state, target) => {
    expect(fallbackBackTarget(path, state)).toBe(target);
  });
});
