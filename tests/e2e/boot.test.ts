import { test, expect } from '@playwright/test';

test('the web build mounts the application into #app', async ({ page }) => {
  await page.goto('/');
  await expect(page.locator('#app ion-app')).toBeAttached();
  await expect(page).toHaveTitle('Quorbit');
});
