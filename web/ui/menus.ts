/**
 * Action-sheet menus: a header, the items whose condition holds, and a final "Cancel". Every
 * context and toolbar menu of the application is built here, so they look and behave alike.
 */
import { actionSheetController } from '@ionic/vue';
import { i18n } from '@/core/i18n';

export interface MenuItem {
  text: string;
  /** Runs after the sheet has closed. Errors go to the caller of `openMenu`. */
  run: () => unknown;
  /** Left out of the menu when false. */
  when?: boolean;
  destructive?: boolean;
  /** A class for tests and styling. */
  cssClass?: string;
}

/** The items of a menu as shown, in order, without those whose condition fails. */
export function shownItems(items: readonly MenuItem[]): MenuItem[] {
  return items.filter((item) => item.when !== false);
}

/**
 * Opens the menu and resolves once it has closed and the chosen item (if any) has run.
 * Resolves to the chosen item's text, or null when the menu was cancelled or dismissed.
 */
export async function openMenu(header: string, items: readonly MenuItem[], cssClass = 'app-menu'): Promise<string | null> {
  const shown = shownItems(items);
  const sheet = await actionSheetController.create({
    header,
    cssClass,
    buttons: [
      ...shown.map((item, index) => ({
        text: item.text,
        role: item.destructive ? 'destructive' : undefined,
        cssClass: item.cssClass,
        data: { index },
      })),
      { text: String(i18n.global.t('components.confirm-action.cancel')), role: 'cancel' },
    ],
  });
  await sheet.present();
  const { data, role } = await sheet.onDidDismiss<{ index: number }>();
  if (role === 'cancel' || role === 'backdrop' || data?.index === undefined) return null;
  const chosen = shown[data.index]!;
  await chosen.run();
  return chosen.text;
}
