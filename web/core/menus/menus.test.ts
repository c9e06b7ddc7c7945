import { describe, expect, it } from 'vitest';
import { isNewerVersion, menuBadge } from './menuState';
import { sideMenuHeader } from './sideMenuHeader';

describe('version check', () => {
  it.each([
    ['2.10.10', true],
    ['2.10', false],
    ['3', true],
    ['', false],
    ['2.10.7', false],
    ['2.9.99', false],
    ['2.11.0', true],
    ['2.10.7.1', true],
  ])('service %s against 2.10.7 -> newer: %s', (service, newer) => {
    expect(isNewerVersion(service, '2.10.7')).toBe(newer);
  });

  it.each([
    [0, true, 1],
    [null, true, 1],
    [4, true, 5],
    [4, false, 4],
    [null, false, 0],
  ])('menu badge with %s unseen notifications and newer=%s is %i', (unseen, newer, badge) => {
    expect(menuBadge(unseen, newer)).toBe(badge);
  });
});

describe('side menu header', () => {
  const store = (values: Record<string, unknown>) => async (key: string) => values[key];
  it.each([
    [{ username: 'ann', first_name: 'Ann', third_name: '', last_name: 'Lee' }, 'Ann Lee'],
    [{ username: 'ann', has_digital_id: true, first_name: 'Annie', real_first_name: 'Ann', real_third_name: 'Maria', real_last_name: 'Lee' }, 'Ann Maria Lee'],
    [{ username: 'ann', first_name: ' ', last_name: '' }, ''],
  ])('%j -> "%s"', async (values, displayName) => {
    expect((await sideMenuHeader(store(values))).displayName).toBe(displayName);
  });
});
