// Conversation benchmark (figures only, nothing is asserted): a secure chat with 1,000 messages on
// the local service. Prints the time from navigating to the chat until the newest messages are
// painted (history answer, one key unwrap and 1,000 decryptions included), how many message
// elements the document holds, and how many messages per second an open conversation takes in
// from the live channel. Uses the journeys' service on 127.0.0.1:8000; run with `make bench`.
import { expect, test, type APIRequestContext, type Page } from '@playwright/test';
import { send } from '../../tests/e2e/support/conversation';
import { API, createSecureChat, signedInUser, stored, type SignedInUser } from '../../tests/e2e/support/session';

const MESSAGES = 1000;
const LIVE = 200;
const ROUNDS = 5;

async function post(request: APIRequestContext, user: SignedInUser, chatId: string, content: unknown, count: number): Promise<void> {
  const token = await user.token();
  for (let sent = 0; sent < count; sent += 20) {
    const answers = await Promise.all(
      Array.from({ length: Math.min(20, count - sent) }, () =>
        request.post(`${API}/messages/v1/message/${chatId}/create/`, { headers: { Authorization: `Bearer ${token}` }, data: { content } }),
      ),
    );
    const refused = answers.find((answer) => !answer.ok());
    if (refused) throw new Error(`posting failed: ${refused.status()} ${await refused.text()}`);
  }
}

async function cachedCount(page: Page, chatId: string): Promise<number> {
  const list = await stored(page, `stored_chats_chat_${chatId}_messages`, 'storedChats');
  return Array.isArray(list) ? list.length : 0;
}

test('conversation with 1,000 encrypted messages', async ({ browser, request }) => {
  test.setTimeout(600_000);
  const ann = await signedInUser(browser, request, 'bann');
  const bob = await signedInUser(browser, request, 'bbob');
  const page = ann.page;
  await page.setViewportSize({ width: 900, height: 900 });
  const chatId = await createSecureChat(page, bob.username);
  const typed = 'A message of ordinary length, the kind people send all day long.';
  await send(page, typed);
  // Every further message carries the same sealed content: the same work to decrypt each. The
  // chat's action lines are sealed too, so the typed one is found by its text once it is sent.
  const shownTypedId = async () => {
    const shown = await stored(page, `stored_chats_chat_${chatId}_messages`, 'storedChats');
    return (Array.isArray(shown) ? (shown as { message_id?: unknown; content?: { text?: string } }[]) : [])
      .find((m) => m.content?.text === typed)?.message_id;
  };
  await expect.poll(shownTypedId, { message: 'the typed message reaches the conversation', timeout: 60_000 }).toBeDefined();
  const sentId = String(await shownTypedId());
  const answer = await request.get(`${API}/messages/v1/${chatId}/all/`, { headers: { Authorization: `Bearer ${await ann.token()}` } });
  const written = ((await answer.json()) as { data: { message_id: unknown; content: { encrypt_data?: string } }[] }).data;
  const sealed = written.find((m) => String(m.message_id) === sentId)!.content;
  await post(request, ann, chatId, sealed, MESSAGES - 1);

  const timings: number[] = [];
  let elements = 0;
  for (let round = 0; round < ROUNDS; round++) {
    await page.goto('/chats');
    await page.locator('.chats-screen').waitFor();
    await page.waitForTimeout(500);
    const ms = await page.evaluate(
      (id) =>
        new Promise<number>((done) => {
          const start = performance.now();
          const painted = () => {
            const rows = document.querySelectorAll('.conversation .message-item');
            if (rows.length < 2 || document.querySelector('.conversation__progress')) return false;
            requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
            return true;
          };
          const observer = new MutationObserver(() => painted() && observer.disconnect());
          observer.observe(document.body, { childList: true, subtree: true, attributes: true });
          history.pushState({}, '', `/chats/chat/${id}`);
          dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
        }),
      chatId,
    );
    timings.push(ms);
    elements = await page.locator('.conversation .message-item').count();
  }
  timings.sort((a, b) => a - b);
  console.log(`conversation, ${MESSAGES} encrypted messages: newest painted after navigating, median ${timings[Math.floor(ROUNDS / 2)]!.toFixed(0)} ms ` +
    `(min ${timings[0]!.toFixed(0)}, max ${timings.at(-1)!.toFixed(0)}, ${ROUNDS} rounds; goal 250 ms)`);
  console.log(`conversation: ${elements} message elements in the document for ${MESSAGES} messages`);

  await page.waitForTimeout(1000);
  const before = await cachedCount(page, chatId);
  const started = Date.now();
  await post(request, bob, chatId, sealed, LIVE);
  // A figure, not a check: whatever arrived within the minute is reported.
  let taken = 0;
  while (Date.now() - started < 60_000 && taken < LIVE) {
    taken = (await cachedCount(page, chatId)) - before;
    await page.waitForTimeout(100);
  }
  const seconds = (Date.now() - started) / 1000;
  console.log(`conversation: ${taken} of ${LIVE} live messages taken in by an open conversation in ${seconds.toFixed(1)} s (${(taken / seconds).toFixed(0)} messages/s)`);
  await page.context().close();
  await bob.page.context().close();
});
