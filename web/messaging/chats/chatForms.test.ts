// @vitest-environment node
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { useSignedInFakeService } from '@/core/api/testing/signedInService';
import { initStorage, storedAccount } from '@/core/storage';
import { publicKeyFingerprint, unwrapContentKey } from '@/identity/crypto/content';
import { makeTestPair, type TestPair } from '@/identity/crypto/testing/fixtures';
import { canCreateChat, createChatBody, filterContacts, invitationKeys, togglePicked, type ChatForm } from './chatForms';

const server = useSignedInFakeService();
const KEYS = '/api-general/key/v1/public/list/users/';
const form = (fields: Partial<ChatForm>): ChatForm => ({ personal: true, secure: false, participants: [], name: '', description: '', avatar: '', ...fields });

describe('the form', () => {
  it.each([
    ['personal with a participant', form({ participants: ['bob'] }), true],
    ['personal with nobody', form({}), false],
    ['personal with only oneself', form({ participants: ['ann'] }), false],
    ['personal with oneself among others', form({ participants: ['bob', 'ann'] }), false],
    ['personal needs no name or description', form({ participants: ['bob'], name: '', description: '' }), true],
    ['public with name and description', form({ personal: false, name: 'Club', description: 'Ours' }), true],
    ['public without a description', form({ personal: false, name: 'Club', description: '  ' }), false],
    ['public without a name', form({ personal: false, description: 'Ours' }), false],
  ])('%s', (_name, value, expected) => {
    expect(canCreateChat(value, 'ann')).toBe(expected);
  });

  it('filters contacts by lower-cased name and toggles picks without duplicates', () => {
    const contacts = [{ username: 'bob', name: 'Bob Stone' }, { username: 'cy', name: 'Cyrus' }];
    expect(filterContacts(contacts, 'sTo').map((c) => c.username)).toEqual(['bob']);
    expect(togglePicked(togglePicked(['cy'], 'bob'), 'cy')).toEqual(['bob']);
  });
});

describe('secure chats', () => {
  let ann: TestPair;
  let annOther: TestPair;
  let bob: TestPair;
  beforeAll(async () => {
    [ann, annOther, bob] = await Promise.all([makeTestPair(), makeTestPair(), makeTestPair()]);
  }, 120_000);
  beforeEach(async () => {
    await initStorage();
    server.on(KEYS, [{ status: 200, body: { ann: [ann.publicKey, annOther.publicKey], bob: [bob.publicKey] } }]);
  });

  it('creation lists the creator and wraps one content key under every public key of every member', async () => {
    const body = await createChatBody(form({ secure: true, participants: ['bob'] }), 'ann');
    expect(body).toMatchObject({ participants: ['bob', 'ann'], is_public: false, is_secure: true });
    expect((server.hits(KEYS)[0]!.body as { users_list: string[] }).users_list).toEqual(['bob', 'ann']);
    const keys = body!.participants_keys!;
    expect(Object.keys(keys.ann!).sort()).toEqual([await publicKeyFingerprint(ann.publicKey), await publicKeyFingerprint(annOther.publicKey)].sort());
    const unwrapped = await Promise.all([
      unwrapContentKey(keys.ann![await publicKeyFingerprint(ann.publicKey)]!, ann.privateCrypto),
      unwrapContentKey(keys.ann![await publicKeyFingerprint(annOther.publicKey)]!, annOther.privateCrypto),
      unwrapContentKey(keys.bob![await publicKeyFingerprint(bob.publicKey)]!, bob.privateCrypto),
    ]);
    expect(unwrapped[0]!.length).toBe(32);
    expect(unwrapped[1]).toEqual(unwrapped[0]);
    expect(unwrapped[2]).toEqual(unwrapped[0]);
  });

  it('a plain chat, personal or public, sends no keys and asks for none', async () => {
    for (const value of [form({ participants: ['bob'] }), form({ personal: false, secure: true, name: 'a', description: 'b' })]) {
      const body = await createChatBody(value, 'ann');
      expect(body).not.toHaveProperty('participants_keys');
      expect(body).not.toHaveProperty('is_secure');
    }
    expect(server.hits(KEYS)).toEqual([]);
  });

  it('invitations carry the chat\'s own key to the invitees; a plain chat sends none', async () => {
    const created = await createChatBody(form({ secure: true, participants: ['bob'] }), 'ann');
    await storedAccount.set('stored_account_public_key', ann.publicKey);
    await storedAccount.set('stored_account_private_key', ann.privateKey);
    const ownEntry = created!.participants_keys!.ann!;
    server.on(KEYS, [{ status: 200, body: { bob: [bob.publicKey] } }]);
    const keys = await invitationKeys(ownEntry, ['bob']);
    const original = await unwrapContentKey(ownEntry[await publicKeyFingerprint(ann.publicKey)]!, ann.privateCrypto);
    expect(await unwrapContentKey(keys!.bob![await publicKeyFingerprint(bob.publicKey)]!, bob.privateCrypto)).toEqual(original);
    expect(await invitationKeys(null, ['bob'])).toBeUndefined();
  });
});
