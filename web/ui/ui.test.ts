import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope } from 'vue';

const sheet = vi.hoisted(() => ({ dismiss: { role: undefined as string | undefined, data: undefined as unknown }, buttons: [] as unknown[] }));
vi.mock('@ionic/vue', () => ({
  actionSheetController: {
    create: async (options: { buttons: unknown[] }) => {
      sheet.buttons = options.buttons;
      return { present: async () => undefined, onDidDismiss: async () => sheet.dismiss };
    },
  },
}));

const { openMenu } = await import('./menus');
const { useDebouncedSearch } = await import('./search');
const { avatarOrDefault } = await import('./avatars');

describe('menus', () => {
  const ran: string[] = [];
  const items = () => [
    { text: 'Jump to chat', run: () => ran.push('jump') },
    { text: 'Delete', run: () => ran.push('delete'), when: false, destructive: true },
    { text: 'Mute', run: () => ran.push('mute') },
  ];
  beforeEach(() => (ran.length = 0));

  it('shows the items whose condition holds, then Cancel, and runs the chosen one', async () => {
    sheet.dismiss = { role: undefined, data: { index: 1 } };
    expect(await openMenu('Actions', items())).toBe('Mute');
    expect((sheet.buttons as { text: string; role?: string }[]).map((b) => [b.text, b.role])).toEqual([
      ['Jump to chat', undefined],
      ['Mute', undefined],
      ['Cancel', 'cancel'],
    ]);
    expect(ran).toEqual(['mute']);
  });

  it.each([
    ['cancel', { role: 'cancel', data: undefined }],
    ['backdrop', { role: 'backdrop', data: undefined }],
  ])('runs nothing when closed by %s', async (_how, dismiss) => {
    sheet.dismiss = dismiss;
    expect(await openMenu('Actions', items())).toBeNull();
    expect(ran).toEqual([]);
  });
});

describe('debounced search', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('clears at every input, searches 500 ms after the last non-empty one, and cancels the older request', async () => {
    const runs: { term: string; signal: AbortSignal }[] = [];
    const clear = vi.fn();
    const scope = effectScope();
    const search = scope.run(() =>
      useDebouncedSearch(async (term, signal) => {
        runs.push({ term, signal });
        await new Promise((resolve) => setTimeout(resolve, 1_000));
      }, clear),
    )!;
    search.input('a');
    search.input('al');
    await vi.advanceTimersByTimeAsync(499);
    expect(runs).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs.map((r) => r.term)).toEqual(['al']);
    search.input('ali'); // while "al" is still being searched
    expect(runs[0]!.signal.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(runs.map((r) => r.term)).toEqual(['al', 'ali']);
    search.input('  '); // blank: cleared, nothing searched
    await vi.advanceTimersByTimeAsync(2_000);
    expect([runs.length, clear.mock.calls.length, runs[1]!.signal.aborted]).toEqual([2, 4, true]);
    search.input('bob');
    scope.stop(); // leaving the screen
    await vi.advanceTimersByTimeAsync(2_000);
    expect(runs.length).toBe(2);
  });
});

describe('avatars', () => {
  it.each([
    [null, 45, '/avatars/default-avatar-45.webp'],
    ['', 150, '/avatars/default-avatar-150.webp'],
    ['  ', 420, '/avatars/default-avatar-420.webp'],
    ['https://files.example/a.png', 45, 'https://files.example/a.png'],
  ] as const)('%j at %i -> %s', (avatar, size, expected) => {
    expect(avatarOrDefault(avatar, size).endsWith(expected)).toBe(true);
  });
});
