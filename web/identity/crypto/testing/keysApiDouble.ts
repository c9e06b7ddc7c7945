/** Stand-ins for the key service operations; tests set their answers. */
import { vi } from 'vitest';

export const api_getChatInfo = vi.fn();
export const api_getPublicKeysOfUsers = vi.fn();
export const api_saveKeys = vi.fn();
export const api_getKeys = vi.fn();
export const api_deletePrivateKey = vi.fn();
export const api_getSymmetricKeys = vi.fn();
export const api_updateSymmetricKeys = vi.fn();
