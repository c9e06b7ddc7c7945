// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { useSignedInFakeService } from '@/core/api/testing/signedInService';
import { initStorage, storedAccount, storedChats } from '@/core/storage';
import { currentActor, removedUserActor, sendActionMessage } from './actionMessages';

const server = useSignedInFakeService();
const CREATE = '/api-general/messages/v1/message/42/create/';

beforeEach(async () => {
  await initStorage();
  server.on(CREATE, [{ status: 201, body: { id: 1 } }]);
  for (const key of ['has_digital_id', 'first_name', 'third_name', 'last_name', 'real_first_name', 'real_third_name', 'real_last_name']) {
    await storedAccount.remove(`stored_account_${key}`);
  }
  await storedAccount.set('stored_account_username', 'ann');
  await storedAccount.set('stored_account_avatar', 'https://files.example/ann.webp');
});

describe('the actor of the user\'s own actions', () => {
  it.each([
    [{ first_name: 'Ann', third_name: '', last_name: 'Lee' }, 'Ann Lee'],
    [{ first_name: ' Ann ', third_name: 'Marie', last_name: '  ' }, 'Ann Marie'],
    [{ has_digital_id: true, first_name: 'Annie', real_first_name: 'Ann', real_third_name: 'M', real_last_name: 'Lee' }, 'Ann M Lee'],
  ])('%j -> "%s"', async (stored, fullname) => {
    for (const [key, value] of Object.entries(stored)) await storedAccount.set(`stored_account_${key}`, value);
    expect(await currentActor()).toEqual({ username: 'ann', fullname, avatar: 'https://files.example/ann.webp' });
  });

  it('the removed participant is the actor of a removal', () => {
    expect(removedUserActor({ user: 'bob', user_data: { fullname: 'Bob B', avatar: null } })).toEqual({ username: 'bob', fullname: 'Bob B', avatar: '' });
  });
});

describe('posting an action', () => {
  it('a plain chat gets the action content as it is', async () => {
    await storedChats.set('stored_chats_chat_42_info', { chat_id: '42' });
    await sendActionMessage('42', 'join_chat');
    const [post] = server.hits(CREATE);
    const content = (post!.body as { content: Record<string, unknown> }).content;
    expect(content).toMatchObject({ action: 'join_chat', user: { username: 'ann' } });
    expect(String(content.timestamp)).toMatch(/^\d{10}$/);
  });

  it('an encrypted chat whose key this device cannot unwrap gets nothing', async () => {
    await storedChats.set('stored_chats_chat_42_info', { chat_id: '42', specific_key: { someone_else: 'wrapped' } });
    await expect(sendActionMessage('42', 'left_chat')).rejects.toThrow(/not available/);
    expect(server.hits(CREATE)).toEqual([]);
  });
});
