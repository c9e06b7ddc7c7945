/** How a user is named on screen. */
import type { PersonRowModel } from '@/social/components/people';

interface Named {
  username: string;
  first_name?: string | null;
  last_name?: string | null;
  avatar?: string | null;
}

/** First and last name, or null when either is missing. */
export function fullName(user: Omit<Named, 'username'>): string | null {
  return user.first_name && user.last_name ? `${user.first_name} ${user.last_name}` : null;
}

/** A user as a row: the full name over "@" and the user name, or only the latter. */
export function userRow(user: Named): PersonRowModel {
  const name = fullName(user);
  const handle = `@${user.username}`;
  return { key: user.username, title: name ?? handle, lines: name ? [handle] : [], avatar: user.avatar };
}
