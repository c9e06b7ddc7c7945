/**
 * A chat's background on this device: empty (none), a colour value (plain or gradient), or the link
 * of an owned background image, told apart by its "https://".
 */
import type { StyleValue } from 'vue';

export type BackgroundKind = 'none' | 'colour' | 'image';

export function backgroundKind(value: string | null | undefined): BackgroundKind {
  if (!value) return 'none';
  return value.includes('https://') ? 'image' : 'colour';
}

/** How an area shows the background: a colour or gradient as it is, an image covering it. */
export function backgroundStyle(value: string | null | undefined): StyleValue {
  switch (backgroundKind(value)) {
    case 'none':
      return {};
    case 'image':
      return { backgroundImage: `url("${encodeURI(value!)}")`, backgroundSize: 'cover', backgroundPosition: 'center', backgroundRepeat: 'no-repeat' };
    case 'colour':
      return { background: value! };
  }
}
