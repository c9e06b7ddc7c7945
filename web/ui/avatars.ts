import { deployment } from '@/core/config/deployment';

export type AvatarSize = 45 | 150 | 420;

/** The resources host's default avatar of a size, shown wherever a record has no avatar. */
export function defaultAvatar(size: AvatarSize = 45): string {
  return `${deployment.resourcesHost}/avatars/default-avatar-${size}.webp`;
}

/** The picture to show for a record's avatar field: its own when set, else the default. */
export function avatarOrDefault(avatar: string | null | undefined, size: AvatarSize = 45): string {
  return typeof avatar === 'string' && avatar.trim() !== '' ? avatar : defaultAvatar(size);
}
