import { test, expect, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openChat } from './support/conversation';
import { createSecureChat, shot, signedInUser } from './support/session';

/**
 * Media in a secure chat between two users against the local service: a WebM video converted on
 * upload that plays for the other member, a picture in the full-screen viewer, a file saved under
 * its own name, and a voice message recorded from the microphone whose playback moves to the
 * floating player when the listener leaves the chat and back when the listener returns.
 */

test.describe.configure({ timeout: 300_000 });

let fixtures: string;

test.beforeAll(() => {
  fixtures = mkdtempSync(join(tmpdir(), 'quorbit-media-'));
  const ffmpeg = (...args: string[]) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=duration=3:size=320x240:rate=15', '-c:v', 'libvpx', '-b:v', '300k', join(fixtures, 'harbour.webm'));
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=640x480', '-frames:v', '1', join(fixtures, 'lighthouse.png'));
  writeFileSync(join(fixtures, 'route.txt'), 'North along the coast, then east at the lighthouse.\n');
});

test.afterAll(() => rmSync(fixtures, { recursive: true, force: true }));

async function sendFiles(page: Page, ...names: string[]): Promise<void> {
  await page.locator('.composer__chooser').setInputFiles(names.map((name) => join(fixtures, name)));
  await expect(page.locator('.composer__attachment')).toHaveCount(names.length);
  await page.locator('.composer__send').click();
  await expect(page.locator('.composer__attachment')).toHaveCount(0);
}

/** Seconds shown by a player's "mm:ss". */
async function secondsIn(page: Page, selector: string): Promise<number> {
  const [minutes, seconds] = (await page.locator(selector).innerText()).split(':').map(Number);
  return minutes! * 60 + seconds!;
}

test('video, picture, file and a voice message that follows its listener between screens', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'mann');
  const bob = await signedInUser(browser, request, 'mbob');
  const a = ann.page;
  const b = bob.page;
  const chatId = await createSecureChat(a, bob.username);
  await openChat(a, chatId);
  await openChat(b, chatId);

  await test.step('a WebM video is converted on upload and plays for the other member', async () => {
    const converted: string[] = [];
    a.on('request', (sent) => {
      if (sent.url().includes('/api-sfs/v1/app-media/convert/upload-chunks/')) converted.push(sent.url());
    });
    await sendFiles(a, 'harbour.webm');
    const video = b.locator('.message-item .simple-video-player video');
    await expect(video).toHaveCount(1, { timeout: 60_000 });
    expect(converted.length).toBeGreaterThan(0);
    await expect(video).toHaveAttribute('src', /\.mp4$/);
    // `canplay`, whether it fires before or after this looks.
    const canPlay = await video.evaluate(
      (element: HTMLVideoElement) =>
        element.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA ||
        new Promise<boolean>((resolve) => {
          element.addEventListener('canplay', () => resolve(true), { once: true });
          if (element.paused) void element.play().catch(() => undefined);
        }),
    );
    expect(canPlay).toBe(true);
  });

  await test.step('a picture opens full screen; a file is saved under its own name', async () => {
    await sendFiles(a, 'lighthouse.png', 'route.txt');
    const picture = b.locator('.message-item .media-slider__image');
    await expect(picture).toBeVisible({ timeout: 60_000 });
    await expect.poll(() => picture.evaluate((element: HTMLImageElement) => element.naturalWidth)).toBe(640);
    await picture.click();
    await expect(b.locator('.pswp .pswp__img').first()).toBeVisible();
    await expect(b.locator('.pswp')).toHaveClass(/pswp--open/);
    await shot(b, 'media-viewer');
    // The viewer takes keys once it has opened.
    await expect(async () => {
      await b.keyboard.press('Escape');
      await expect(b.locator('.pswp')).toHaveCount(0, { timeout: 2_000 });
    }).toPass();

    const file = b.locator('.message-item .file-item');
    await expect(file).toBeVisible({ timeout: 60_000 });
    const link = (await file.getAttribute('href'))!;
    const saved = b.waitForEvent('download');
    await file.click();
    const download = await saved;
    expect(download.suggestedFilename()).toBe(link.split('/').pop());
    expect(readFileSync((await download.path())!).toString()).toBe(readFileSync(join(fixtures, 'route.txt')).toString());
  });

  await test.step('a voice message recorded from the microphone shows its waveform and plays', async () => {
    await a.locator('.composer__microphone').click();
    // Long enough to still play while the listener moves between screens below.
    await expect(a.locator('.composer__timer')).toHaveText(/^00:2\d$/, { timeout: 60_000 });
    await a.locator('.composer__stop').click();
    await a.locator('.composer__send').click();
    const player = b.locator('.message-item .audio-player');
    await expect(player).toHaveClass(/audio-player--ready/, { timeout: 60_000 });
    await expect(player.locator('.audio-player__wave canvas').first()).toBeVisible();
    expect(await secondsIn(b, '.message-item .audio-player__duration')).toBeGreaterThanOrEqual(19);
    await b.locator('.conversation__list').evaluate((list) => list.scrollTo(0, list.scrollHeight));
    await shot(b, 'media-conversation');
    await player.locator('.playback-button--play').click();
    await expect.poll(() => secondsIn(b, '.message-item .audio-player__current')).toBeGreaterThanOrEqual(1);
  });

  await test.step('leaving the chat, the floating player plays on; back in the chat, the message has it again', async () => {
    await b.locator('.conversation ion-back-button').click();
    await expect(b).toHaveURL(/\/chats$/);
    const floating = b.locator('.global-audio-player');
    await expect(floating).toBeVisible();
    await expect(floating).toHaveClass(/global-audio-player--playing/);
    const left = await secondsIn(b, '.global-audio-player__current');
    await expect.poll(() => secondsIn(b, '.global-audio-player__current')).toBeGreaterThan(left);
    await shot(b, 'media-floating-player');

    const before = await secondsIn(b, '.global-audio-player__current');
    await b.locator(`.chat-row[data-chat-id="${chatId}"]`).click();
    await expect(b).toHaveURL(new RegExp(`/chats/chat/${chatId}$`));
    const inline = b.locator('.message-item .audio-player');
    await expect(inline).toHaveClass(/audio-player--playing/, { timeout: 30_000 });
    await expect(floating).toBeHidden();
    // It continues where the floating player was, not from the start.
    expect(await secondsIn(b, '.message-item .audio-player__current')).toBeGreaterThanOrEqual(before);
    const back = await secondsIn(b, '.message-item .audio-player__current');
    await expect.poll(() => secondsIn(b, '.message-item .audio-player__current')).toBeGreaterThan(back);
  });

  await a.context().close();
  await b.context().close();
});
