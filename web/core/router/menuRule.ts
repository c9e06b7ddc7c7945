/**
 * The side menu is closed and disabled on the entry, call and onboarding screens and enabled
 * everywhere else.
 */
import { menuController } from '@ionic/vue';
import { log } from '@/core/log';

export const SIDE_MENU_ID = 'menu';

const MENU_LESS_ROUTES = new Set(['Login', 'Register', 'Splash', 'Call']);

export function isMenuAllowed(routeName: string | null | undefined, path: string): boolean {
  if (path.startsWith('/onboarding')) return false;
  return !MENU_LESS_ROUTES.has(String(routeName ?? ''));
}

export async function applyMenuRule(routeName: string | null | undefined, path: string): Promise<void> {
  try {
    if (isMenuAllowed(routeName, path)) {
      await menuController.enable(true, SIDE_MENU_ID);
    } else {
      await menuController.close(SIDE_MENU_ID);
      await menuController.enable(false, SIDE_MENU_ID);
    }
  } catch (error) {
    log(error, 'App - applyMenuRule() error:');
  }
}
