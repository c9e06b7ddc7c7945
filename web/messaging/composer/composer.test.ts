// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { shallowRef } from 'vue';

const toasts = vi.hoisted(() => [] as string[]);
vi.mock('@ionic/vue', () => ({
  toastController: { create: async (options: { message: string }) => ({ present: async () => void toasts.push(options.message) }) },
}));

const { useSignedInFakeService } = await import('@/core/api/testing/signedInService');
const { initStorage, storedChats } = await import('@/core/storage');
const { ContentKeyUnavailableError } = await import('@/identity/crypto/content');
const { useComposer } = await import('./useComposer');
const { editedContent, isBlank, newMessageContent, quotedDisplayName, recordingFileName, quoteStateOf } = await import('./composerContent');
import type { MessageRecord } from '@/messaging/conversation/messages.api';
import type { Conversation } from '@/messaging/conversation/useConversation';
import type { CheckVerdict } from '@/messaging/checker';

const server = useSignedInFakeService();
const record = (fields: Partial<MessageRecord> = {}): MessageRecord => ({ message_id: 7, chat: '42', author: 'bob', content: { text: 'hello' }, creation_datetime: 1, ...fields });
const paths = () => server.requests.map((r) => `${r.method} ${r.path.replace('/api-general', '')}`);

describe('composed content', () => {
  it.each([
    ['', true], ['  ', true], ['<br>&nbsp; <b> </b>', true], ['<b>x</b>', false], ['\u00a0a', false],
  ])('blank "%s": %s', (text, blank) => expect(isBlank(text)).toBe(blank));

  it('a quote names its author with exactly one "@" and carries the quoted record', () => {
    const quoted = record({ author: 'bob', author_avatar: '/b.png' });
    const quote = { ...quoteStateOf(quoted), displayName: quotedDisplayName('@@bob', { first_name: 'Bob', last_name: 'Stone' }) };
    expect(quote.displayName).toBe('@bob Bob Stone');
    expect(newMessageContent({ text: ' re ', quote })).toEqual({
      text: 're', user: { username: '@bob', fullname: 'Bob Stone', avatar: '/b.png' }, message_id: 7, quote: quoted,
    });
    expect(quotedDisplayName('bob', { first_name: 'Bob' })).toBe('@bob');
  });

  it('attachments replace the recording and start as uploading; a poll announcement has its own text', () => {
    const content = newMessageContent({ text: 'x', recordingUrl: '/r.wav', attachments: [{ id: 'a1', type: 'image' }], pollId: 5 });
    expect(content).toEqual({ text: 'Please take the poll:', media: [{ id: 'a1', type: 'image', status: 'uploading' }], poll: 5 });
  });

  it('an edit keeps uploaded media and uploads anything else again', () => {
    const old = { text: 'old', ogp: [], media: [] };
    const edited = editedContent(old, ' new ', [
      { id: '1', type: 'image', url: 'http://localhost:8000/media/a.image.x.10.20.png' },
      { id: '2', type: 'file', url: 'http://localhost:8000/api-sfs/v1/files/abc' },
      { id: '3', type: 'video' },
    ]);
    expect(edited.text).toBe('new');
    expect(edited.media).toEqual([
      { id: '1', type: 'image', url: 'http://localhost:8000/media/a.image.x.10.20.png' },
      { id: '2', type: 'file', status: 'uploading' },
      { id: '3', type: 'video', status: 'uploading' },
    ]);
  });

  it('names a recording from the local date', () => {
    expect(recordingFileName(new Date(2026, 11, 5, 9, 3, 7))).toBe('rec_Dec_5_2026_09_03_07.wav');
  });
});

describe('the composer', () => {
  let sealing: (content: unknown) => Promise<unknown>;
  let verdicts: Record<string, CheckVerdict | Error>;
  const shown = shallowRef<MessageRecord[]>([]);

  function compose() {
    const conversation = {
      chatId: '42',
      signal: new AbortController().signal,
      messages: shown,
      sealed: (content: unknown) => sealing(content),
      decrypted: async (content: unknown) => content,
      addOwn: async (added: MessageRecord) => void (shown.value = [...shown.value, added]),
      replace: async (changed: MessageRecord) => void (shown.value = shown.value.map((m) => (m.message_id === changed.message_id ? changed : m))),
      cacheMessages: async () => undefined,
    } as unknown as Conversation;
    const judge = async (text: string) => {
      const verdict = verdicts[text] ?? 'allow';
      if (verdict instanceof Error) throw verdict;
      return verdict;
    };
    return useComposer(conversation, { focus: () => undefined, scrollToBottom: () => undefined }, judge);
  }
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  beforeEach(async () => {
    await initStorage();
    toasts.length = 0;
    shown.value = [record()];
    sealing = async (content) => ({ encrypt_data: `sealed:${JSON.stringify(content)}` });
    verdicts = {};
    server.on('/api-general/messages/v1/message/42/create/', [{ status: 201, body: record({ message_id: 8, content: { text: 'from service' } }) }]);
  });

  it.each([
    ['a denied text', 'bad words', 'deny' as const],
    // a checker that fails never lets a text through
    ['a text the checker could not judge', 'anything', new Error('worker crashed')],
  ])('%s cannot be sent with Enter', async (_name, text, verdict) => {
    verdicts[text] = verdict;
    const composer = compose();
    composer.input(text);
    await settle();
    expect(composer.mayPost.value).toBe(false);
    await composer.sendKey();
    expect(paths()).toEqual([]);
  });

  it('sends a clean text sealed for the chat and shows the service\'s record', async () => {
    const composer = compose();
    composer.input('<b>hi</b>\n');
    await settle();
    expect(composer.mayPost.value).toBe(true);
    await composer.sendKey();
    expect(server.requests[0]!.body).toEqual({ content: { encrypt_data: 'sealed:{"text":"<b>hi</b>"}' } });
    expect(shown.value.map((m) => m.message_id)).toEqual([7, 8]);
    expect(composer.state.text).toBe('');
  });

  it('announces a poll in a message of its own, naming the poll to the service, and leaves the draft alone', async () => {
    const composer = compose();
    composer.input('half-written');
    await settle();
    await composer.announcePoll(5);
    expect(server.requests[0]!.body).toEqual({ content: { encrypt_data: 'sealed:{"text":"Please take the poll:","poll":5}' }, poll: 5 });
    expect(shown.value.map((m) => m.message_id)).toEqual([7, 8]);
    expect(composer.state.text).toBe('half-written');
  });

  it('refuses an empty message with a notice, and keeps everything when the chat key is missing', async () => {
    const composer = compose();
    composer.input('   ');
    await settle();
    await composer.send();
    expect(toasts).toEqual(['Your message cannot be empty']);
    sealing = async () => {
      throw new ContentKeyUnavailableError('42');
    };
    composer.input('secret');
    await settle();
    await composer.send();
    expect(paths()).toEqual([]);
    expect(composer.state.text).toBe('secret');
    expect(composer.state.sending).toBe(false);
  });

  it('an edit stores the old message until saved, and keeps its previous content sealed in the history', async () => {
    server.on('/api-general/messages/v1/42/message/7/update/', [{ status: 200, body: record({ content: { encrypt_data: 'x' } }) }]);
    server.on('/api-general/messages/v1/42/message/7/history/add/', [{ status: 201, body: {} }]);
    const composer = compose();
    await composer.startEdit(record());
    expect(await storedChats.get('stored_chats_chat_42_old_message')).toMatchObject({ message_id: 7 });
    composer.input('hello again');
    await settle();
    await composer.sendKey();
    expect(paths()).toEqual(['PATCH /messages/v1/42/message/7/update/', 'POST /messages/v1/42/message/7/history/add/']);
    expect(server.requests[0]!.body).toEqual({ content: { encrypt_data: 'sealed:{"text":"hello again"}' } });
    expect(server.requests[1]!.body).toEqual({ previous_content: { encrypt_data: 'sealed:{"text":"hello"}' } });
    expect(shown.value[0]!.is_edited).toBe(true);
    expect(await storedChats.get('stored_chats_chat_42_old_message')).toBeUndefined();
    expect(composer.state.isNewMessage).toBe(true);
  });

  it('cancelling an edit leaves no old message behind', async () => {
    const composer = compose();
    await composer.startEdit(record());
    await composer.cancelEdit();
    expect(await storedChats.get('stored_chats_chat_42_old_message')).toBeUndefined();
    expect(composer.state).toMatchObject({ isNewMessage: true, text: '' });
  });
});
