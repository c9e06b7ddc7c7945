import { beforeEach, describe, expect, it } from 'vitest';
import { initStorage, secureStorage, storedSystemData } from '@/core/storage';
import { AVAILABILITY_KEY, BROKEN_FILE_PLACEHOLDER, COPIES_KEY, cachedFileUrl, restoreLcFromLocalStorage, storeLcToLocalStorage } from './index';

const GONE = 'http://127.0.0.1:1/gone.jpg';

beforeEach(async () => {
  await initStorage();
  await secureStorage.clear();
});

describe('the file-cache index in the system group', () => {
  it('is saved as two JSON texts and restored after a restart', async () => {
    await storedSystemData.set(COPIES_KEY, '{}');
    await storedSystemData.set(AVAILABILITY_KEY, JSON.stringify({ [GONE]: { status: false, timestamp: Date.now() } }));
    await restoreLcFromLocalStorage();
    expect(cachedFileUrl(GONE)).toBe(BROKEN_FILE_PLACEHOLDER);

    await storeLcToLocalStorage();
    expect(typeof (await storedSystemData.get(COPIES_KEY))).toBe('string');
    expect(JSON.parse((await storedSystemData.get<string>(AVAILABILITY_KEY))!)).toEqual({ [GONE]: { status: false, timestamp: expect.any(Number) } });
  });

  it.each([
    { name: 'nothing stored yet', copies: undefined, availability: undefined },
    { name: 'a damaged index', copies: '{', availability: '[' },
  ])('a restore from $name changes nothing and does not throw', async ({ copies, availability }) => {
    await storedSystemData.set(COPIES_KEY, '{}');
    await storedSystemData.set(AVAILABILITY_KEY, JSON.stringify({ [GONE]: { status: false, timestamp: Date.now() } }));
    await restoreLcFromLocalStorage();
    if (copies === undefined) await storedSystemData.remove(COPIES_KEY);
    else await storedSystemData.set(COPIES_KEY, copies);
    if (availability !== undefined) await storedSystemData.set(AVAILABILITY_KEY, availability);
    await expect(restoreLcFromLocalStorage()).resolves.toBeUndefined();
    expect(cachedFileUrl(GONE)).toBe(BROKEN_FILE_PLACEHOLDER);
  });
});
