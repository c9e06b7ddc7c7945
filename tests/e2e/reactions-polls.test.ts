import { test, expect, type Page } from '@playwright/test';
import { bubble, openChat, send, sheetButton } from './support/conversation';
import { api, createSecureChat, createSecureGroupChat, shot, signedInUser } from './support/session';

/**
 * Reactions and polls in secure chats, live across the members' open conversations: reacting,
 * reacting alike, taking one's own back; a poll created by the chat's creator, voted on by its
 * members with the same shares everywhere, a second vote refused, and a deleted poll.
 */

test.describe.configure({ timeout: 300_000 });

const chip = (page: Page, text: string, emoji: string) => bubble(page, text).locator(`.message-reactions__chip[data-emoji="${emoji}"]`);
const pollRow = (page: Page) => page.locator('.message-item').filter({ has: page.locator('.message-poll') });

async function react(page: Page, text: string, emoji: string): Promise<void> {
  await bubble(page, text).locator('.message-item__more').click();
  await sheetButton(page, 'Manage reactions').click();
  await page.locator(`.reaction-sheet__entry[data-emoji="${emoji}"]`).click();
  await expect(page.locator('.reaction-sheet')).toHaveCount(0);
}

async function vote(page: Page, option: string): Promise<void> {
  const poll = pollRow(page);
  await poll.locator(`.message-poll__choice[data-option="${option}"]`).click();
  await poll.locator('.message-poll__vote').click();
  await expect(poll.locator('.message-poll__results')).toBeVisible();
}

/** The shares a page shows for the poll, as "option percent count" lines. */
async function shares(page: Page): Promise<string[]> {
  return pollRow(page).locator('.message-poll__result').evaluateAll((rows) =>
    rows.map((row) => `${row.getAttribute('data-option')} ${row.querySelector('.message-poll__percent')?.textContent} ${row.querySelector('.message-poll__count')?.textContent}`),
  );
}

test('reactions follow live in the other member\'s open chat; one\'s own is taken back by a click', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'rann');
  const bob = await signedInUser(browser, request, 'rbob');
  const a = ann.page;
  const b = bob.page;
  const chatId = await createSecureChat(a, bob.username);
  const text = `Lunch on the terrace ${Date.now().toString(36)}`;
  await openChat(a, chatId);
  await openChat(b, chatId);
  await send(b, text);
  await expect(bubble(a, text)).toBeVisible();
  const catalogue = await api<{ reaction_data: { emoji: string } }[]>(request, ann, 'get', '/reactions/v1/get/all/');
  const emoji = catalogue.body[0]!.reaction_data.emoji;

  await test.step('ann reacts to bob\'s message; bob\'s open chat shows it without reloading', async () => {
    await react(a, text, emoji);
    await expect(chip(b, text, emoji).locator('.message-reactions__count')).toHaveText('1');
    await expect(chip(a, text, emoji)).toHaveClass(/message-reactions__chip--mine/);
    await expect(chip(b, text, emoji)).not.toHaveClass(/message-reactions__chip--mine/);
  });

  await test.step('bob reacts alike: both chats count two', async () => {
    await react(b, text, emoji);
    await expect(chip(b, text, emoji).locator('.message-reactions__count')).toHaveText('2');
    await expect(chip(a, text, emoji).locator('.message-reactions__count')).toHaveText('2');
    await shot(b, 'reactions-two');
  });

  await test.step('ann takes hers back with a click: both chats count one, and it is bob\'s', async () => {
    await chip(a, text, emoji).click();
    await expect(chip(a, text, emoji).locator('.message-reactions__count')).toHaveText('1');
    await expect(chip(a, text, emoji)).not.toHaveClass(/message-reactions__chip--mine/);
    await expect(chip(b, text, emoji).locator('.message-reactions__count')).toHaveText('1');
    await expect(chip(b, text, emoji)).toHaveClass(/message-reactions__chip--mine/);
  });
});

test('a poll in a three-person chat: members vote once, everyone reads the same shares, and deleting it leaves "Deleted poll"', async ({ browser, request }) => {
  const ann = await signedInUser(browser, request, 'pann');
  const bob = await signedInUser(browser, request, 'pbob');
  const cat = await signedInUser(browser, request, 'pcat');
  const pages = [ann.page, bob.page, cat.page];
  const [a, b, c] = pages as [Page, Page, Page];
  const chatId = await createSecureGroupChat(a, [bob.username, cat.username]);
  for (const page of pages) await openChat(page, chatId);

  await test.step('the creator makes a poll; its announcement reaches every open chat', async () => {
    await a.locator('.conversation__menu').click();
    await sheetButton(a, 'Create a poll').click();
    await expect(a.locator('.create-poll__close')).toBeVisible();
    await a.locator('.create-poll__question input').fill('Where do we meet?');
    for (const option of ['Park', 'Cafe', 'Pier']) {
      await a.locator('.option-input__field input').fill(option);
      await a.locator('.option-input__add').click();
      await expect(a.locator('.create-poll__option', { hasText: option })).toBeVisible();
    }
    await shot(a, 'poll-create');
    await a.locator('.create-poll__done').click();
    for (const page of pages) {
      await expect(pollRow(page).locator('.message-poll__question')).toHaveText('Where do we meet?');
      await expect(pollRow(page).locator('.message-poll__choice')).toHaveCount(3);
    }
    await shot(b, 'poll-choices');
  });

  await test.step('bob and cat vote for the park, ann for the cafe: the same shares everywhere', async () => {
    // Nothing chosen yet: nothing to vote for.
    await expect(pollRow(b).locator('.message-poll__vote')).toHaveClass(/button-disabled/);
    await vote(b, 'Park');
    await vote(c, 'Park');
    await vote(a, 'Cafe');
    const expected = ['Park 67% 2', 'Cafe 33% 1', 'Pier 0% 0'];
    for (const page of pages) await expect.poll(() => shares(page)).toEqual(expected);
    await shot(a, 'poll-results');
  });

  await test.step('a second vote by the same member is refused', async () => {
    const history = await api<{ data: { poll?: { poll_id: number; options: { option_id: number }[] } }[] }>(request, bob, 'get', `/messages/v1/${chatId}/all/`);
    const poll = history.body.data.find((message) => message.poll)!.poll!;
    const again = await api<{ detail: string }>(request, bob, 'post', `/polls/v1/poll/${poll.poll_id}/vote/${poll.options[2]!.option_id}/`);
    expect(again.status).toBe(400);
    expect(again.body.detail).toBe('You have already voted in this poll.');
    await expect.poll(() => shares(c)).toEqual(['Park 67% 2', 'Cafe 33% 1', 'Pier 0% 0']);
  });

  await test.step('the creator deletes the poll: every open chat shows "Deleted poll"', async () => {
    await pollRow(a).locator('.message-item__more').click();
    await sheetButton(a, 'Delete poll').click();
    await a.locator('ion-alert button', { hasText: 'Confirm' }).click();
    for (const page of pages) {
      await expect(page.locator('.message-item__deleted-poll')).toHaveText('Deleted poll');
      await expect(page.locator('.message-poll:visible')).toHaveCount(0);
    }
  });
});
