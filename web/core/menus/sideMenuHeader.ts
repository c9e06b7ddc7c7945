/** The side menu's account header, from the stored account. */
import { storedFullName } from '@/core/accountName';

export interface SideMenuHeader {
  username: string;
  /** Empty when every name part is empty. */
  displayName: string;
  avatar: string;
  premium: boolean;
  digitalId: boolean;
}

type Read = (key: string) => Promise<unknown>;
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export async function sideMenuHeader(read: Read): Promise<SideMenuHeader> {
  return {
    username: text(await read('username')),
    displayName: await storedFullName(read),
    avatar: text(await read('avatar')),
    premium: (await read('is_premium')) === true,
    digitalId: (await read('has_digital_id')) === true,
  };
}
