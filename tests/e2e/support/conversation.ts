// What journeys do in an open conversation: open it, write in it, find a message's row, choose in a sheet.
import { expect, type Page } from '@playwright/test';

export const sheetButton = (page: Page, text: string) => page.locator('ion-action-sheet button', { hasText: text });

/** The row of the message whose own text (not a quote or a forward in it) holds `text`. */
export const bubble = (page: Page, text: string) =>
  page.locator('.message-item').filter({ has: page.locator('.message-item__box > .message-item__text', { hasText: text }) });

/** Opens a chat and waits until its history has loaded and the composer is ready. */
export async function openChat(page: Page, chatId: string): Promise<void> {
  await page.goto(`/chats/chat/${chatId}`);
  await expect(page.locator('.conversation__progress')).toHaveCount(0, { timeout: 30_000 });
  await expect(page.locator('.rich-editor__input')).toBeVisible();
}

/** Types a message into the open chat's composer and sends it with Enter. */
export async function send(page: Page, text: string): Promise<void> {
  const input = page.locator('.rich-editor__input');
  await input.click();
  await input.pressSequentially(text);
  await expect(page.locator('.composer__send')).not.toHaveClass(/button-disabled/);
  await input.press('Enter');
  await expect(page.locator('.rich-editor__input')).toHaveText('');
}
