import { test, expect, type APIRequestContext, type Page, type Request } from '@playwright/test';
import { createHash, randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openChat } from './support/conversation';
import { createSecureChat, signedInUser } from './support/session';

/**
 * Attachments in a secure chat against the local storage service: files travel in 2 MiB chunks,
 * the other member downloads exactly the bytes that were sent, pictures show at the size their
 * link carries, and an upload cut short by a reload goes on from its recorded chunk.
 */

test.describe.configure({ timeout: 300_000 });

const CHUNK_ENDPOINT = '/api-sfs/v1/app-media/upload-chunks/';
const sha256 = (bytes: Buffer | Uint8Array) => createHash('sha256').update(bytes).digest('hex');

function fixtureDir(): string {
  return mkdtempSync(join(tmpdir(), 'quorbit-uploads-'));
}

/** A random file of `size` bytes, named so that each attempt uses its own chunk paths. */
function binaryFile(dir: string, size: number): { path: string; name: string; bytes: Buffer } {
  const name = `report-${Date.now().toString(36)}-${randomBytes(3).toString('hex')}.bin`;
  const bytes = randomBytes(size);
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return { path, name, bytes };
}

/** A wide PNG picture, drawn by ffmpeg. */
function pngFile(dir: string, width: number, height: number): { path: string; name: string } {
  const name = `harbour-${Date.now().toString(36)}.png`;
  const path = join(dir, name);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', `testsrc=size=${width}x${height}`, '-frames:v', '1', '-y', path]);
  return { path, name };
}

/** Attaches files through "Choose file" and sends them as one message. */
async function sendFiles(page: Page, paths: string[]): Promise<void> {
  const chooser = page.waitForEvent('filechooser');
  await page.locator('.composer__attach').click();
  await page.locator('ion-action-sheet button', { hasText: 'Choose file' }).click();
  await (await chooser).setFiles(paths);
  await expect(page.locator('.composer__attachment')).toHaveCount(paths.length, { timeout: 30_000 });
  await expect(page.locator('.composer__send')).not.toHaveClass(/button-disabled/);
  await page.locator('.composer__send').click();
  await expect(page.locator('.composer__attachment')).toHaveCount(0);
}

/** The chunk requests of one file name that a page makes, in order. */
function chunkRequests(page: Page, name: string): Request[] {
  const seen: Request[] = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname === CHUNK_ENDPOINT && url.searchParams.get('filename') === name) seen.push(request);
  });
  return seen;
}

const query = (request: Request) => Object.fromEntries(new URL(request.url()).searchParams);

/** The link of a file item in a page's open chat. */
async function fileLink(page: Page, name: string): Promise<string> {
  const link = page.locator(`.message-item a[href*="/api-sfs/"][download*="${name.replace(/\.bin$/, '')}"], .message-item a[href*="/api-sfs/"]`).first();
  await expect(link).toBeVisible({ timeout: 60_000 });
  return (await link.getAttribute('href'))!;
}

async function download(request: APIRequestContext, link: string): Promise<Buffer> {
  const answer = await request.get(link);
  expect(answer.status()).toBe(200);
  return answer.body();
}

test('a 5 MB file and a picture go up in chunks; the other member gets the same bytes and the picture at its link\'s size', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'uann');
  const bob = await signedInUser(browser, request, 'ubob');
  const a = ann.page;
  const b = bob.page;
  const chatId = await createSecureChat(a, bob.username);
  const dir = fixtureDir();
  const file = binaryFile(dir, 5 * 1024 * 1024);
  const picture = pngFile(dir, 800, 400);
  const fileChunks = chunkRequests(a, file.name);
  const pictureChunks = chunkRequests(a, picture.name);

  await openChat(b, chatId);
  await openChat(a, chatId);
  await sendFiles(a, [file.path, picture.path]);

  await test.step('three chunks for the file and one for the picture reach the chunk endpoint', async () => {
    await expect.poll(() => fileChunks.length, { timeout: 120_000 }).toBe(3);
    await expect.poll(() => pictureChunks.length, { timeout: 120_000 }).toBe(1);
    expect(fileChunks.map((request) => query(request).chunk_num)).toEqual(['0', '1', '2']);
    expect(fileChunks.every((request) => query(request).total_chunks === '3')).toBe(true);
  });

  await test.step('bob downloads the file from its link: the bytes match', async () => {
    const link = await fileLink(b, file.name);
    expect(sha256(await download(request, link))).toBe(sha256(file.bytes));
  });

  await test.step('bob sees the picture 353 px wide, in proportion, as its link says', async () => {
    const image = b.locator('.message-item img[src*="/api-sfs/"]').first();
    await expect(image).toBeVisible({ timeout: 60_000 });
    const src = (await image.getAttribute('src'))!;
    expect(src.split('.').slice(3, 5)).toEqual(['400', '800']);
    await expect.poll(async () => image.evaluate((node) => [Math.round(node.getBoundingClientRect().width), Math.round(node.getBoundingClientRect().height)])).toEqual([353, 177]);
    expect(sha256(await download(request, src))).toBe(sha256(readFileSync(picture.path)));
  });

  await a.context().close();
  await b.context().close();
});

test('an upload cut short after its first chunk goes on from that chunk with the same upload id when the chat opens again', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'rann');
  const bob = await signedInUser(browser, request, 'rbob');
  const a = ann.page;
  const chatId = await createSecureChat(a, bob.username);
  const file = binaryFile(fixtureDir(), 5 * 1024 * 1024);
  const chunks = chunkRequests(a, file.name);

  // The second chunk never leaves the first visit: the page moves on while it waits.
  let cutting = true;
  let uploadId = '';
  let releaseReload: () => void = () => undefined;
  const reloadNow = new Promise<void>((resolve) => { releaseReload = resolve; });
  await a.route(`**${CHUNK_ENDPOINT}**`, async (route) => {
    const params = query(route.request());
    if (!cutting || params.filename !== file.name || params.chunk_num === '0') {
      const answer = await route.fetch();
      if (params.filename === file.name) uploadId = String(((await answer.json()) as { id?: string }).id ?? '');
      await route.fulfill({ response: answer });
      return;
    }
    releaseReload();
    await new Promise(() => undefined);
  });

  await openChat(a, chatId);
  await sendFiles(a, [file.path]);
  await reloadNow;
  expect(uploadId).not.toBe('');
  const before = chunks.length;
  cutting = false;
  await a.goto('/chats');
  await expect(a.locator('.chat-row').first()).toBeVisible({ timeout: 30_000 });

  await test.step('opening the chat again resends the recorded chunk with the upload id, then the rest', async () => {
    await openChat(a, chatId);
    await expect.poll(() => chunks.slice(before).map(query).at(-1)?.chunk_num, { timeout: 120_000 }).toBe('2');
    const resumed = chunks.slice(before).map(query);
    expect(resumed[0]!.chunk_num).toBe('0');
    expect(resumed.every((params) => params.id === uploadId)).toBe(true);
  });

  await test.step('the file on the service is byte-identical to the source', async () => {
    const link = await fileLink(a, file.name);
    expect(sha256(await download(request, link))).toBe(sha256(file.bytes));
  });

  await a.context().close();
});
