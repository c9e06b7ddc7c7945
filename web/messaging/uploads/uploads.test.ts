// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';

const storage = vi.hoisted(() => ({ url: '' }));
vi.mock('@/core/config/deployment', async (original) => {
  const real = (await original<typeof import('@/core/config/deployment')>()).deployment;
  return { deployment: new Proxy(real, { get: (target, name) => (name === 'storageServer' ? storage.url : target[name as keyof typeof target]) }) };
});

const { useSignedInFakeService } = await import('@/core/api/testing/signedInService');
const { initStorage, storedAttachments } = await import('@/core/storage');
const { CHUNK_SIZE, attachmentType, chunkCount, chunkPath, mediaSize, needsConversion, mediaPartName } = await import('./attachments');
const uploads = await import('./useUploadAllTypeFiles');
const { readDeviceFile } = await import('./deviceFiles');
const { ApiError } = await import('@/core/api/clients');
import type { Attachment } from './attachments';
import type { MessageRecord } from '@/messaging/conversation/messages.api';

const server = useSignedInFakeService();

describe('attachment rules', () => {
  it.each([
    ['image/png', 'image'], ['image/svg+xml', 'image'], ['image/webp', 'file'], ['image/heic', 'file'],
    ['video/quicktime', 'video'], ['audio/wav', 'audio'], ['application/pdf', 'file'],
  ])('%s is attached as %s', (mime, type) => expect(attachmentType(mime)).toBe(type));

  it.each([[CHUNK_SIZE, 1], [CHUNK_SIZE + 1, 2], [0, 0]])('%i bytes make %i chunks', (size, count) => expect(chunkCount(size)).toBe(count));

  it.each([
    ['video/quicktime', true], ['video/webm', true], ['video/mp4', false], ['image/png', false],
  ])('%s is converted: %s', (mime, converted) => expect(needsConversion(mime)).toBe(converted));

  it.each([
    ['http://localhost:8000/media/abc.image.x.300.394.png', { width: 353, height: 269 }],
    ['http://localhost:8000/media/abc.image.x.200.393.png', { width: 393, height: 200 }],
    ['http://localhost:8000/media/a.b.png', null],
    [42, null],
  ])('media size of %s', (url, size) => expect(mediaSize(url)).toEqual(size));

  it('a recording is named with its subtype once more', () => {
    expect(mediaPartName({ name: 'rec_Dec_5_2026_09_03_07.wav', type: 'audio/wav' })).toBe('rec_Dec_5_2026_09_03_07.wav.wav');
  });
});

describe('uploading a message\'s attachments', () => {
  const attachments: Attachment[] = [];
  const message = (): MessageRecord => ({
    message_id: 11, chat: '42', author: 'ann', creation_datetime: 1,
    content: { text: 'x', media: attachments.map((a) => ({ id: a.id, type: a.type, status: 'uploading' as const })) },
  });
  const updates: unknown[] = [];
  const completion = {
    chatId: '42',
    update: async (_m: MessageRecord, content: MessageRecord['content'], gallery: unknown) => (updates.push({ content: structuredClone(content), gallery }), { ..._m, content }),
    replace: async () => undefined,
  };
  const chunkCalls = () => server.requests.filter((r) => r.path.includes('upload-chunks')).map((r) => r.path.replace(/^\/api-sfs\/v1\/app-media\//, ''));

  beforeEach(async () => {
    storage.url = server.url;
    await initStorage();
    await storedAttachments.clear();
    attachments.length = 0;
    updates.length = 0;
  });

  it('sends every chunk in order, reuses the upload id, completes the message and forgets the chunks', async () => {
    const file = new File([new Uint8Array(CHUNK_SIZE + 10)], 'clip.mov', { type: 'video/quicktime' });
    await uploads.handleCreateAttachmentsFiles([file], attachments);
    expect(attachments[0]).toMatchObject({ type: 'video', url: '', chunks_list: [0, 1], file: { name: 'clip.mov', size: CHUNK_SIZE + 10 } });
    server.on('/api-sfs/v1/app-media/convert/upload-chunks/', [{ status: 200, body: { id: 'up1' } }, { status: 200, body: { link: 'http://localhost:8000/media/c.video.x.360.640.mp4' } }]);
    await uploads.handleUploadingFilesMessage(message(), 'ann', attachments, completion);
    expect(chunkCalls()).toEqual([
      'convert/upload-chunks/?filename=clip.mov&chunk_num=0&total_chunks=2',
      'convert/upload-chunks/?filename=clip.mov&chunk_num=1&total_chunks=2&id=up1',
    ]);
    expect(updates).toEqual([{
      content: { text: 'x', media: [{ id: attachments[0]!.id, type: 'video', status: 'upload', url: 'http://localhost:8000/media/c.video.x.360.640.mp4' }] },
      gallery: [{ type: 'video', file: 'http://localhost:8000/media/c.video.x.360.640.mp4' }],
    }]);
    expect(await storedAttachments.get('stored_attachments')).toBe('[]');
    expect(await readDeviceFile(chunkPath(attachments[0]!.id, 'clip.mov', 0))).toBeUndefined();
  });

  it('after a failure, resumes at the recorded chunk with the first chunk\'s upload id', async () => {
    const file = new File([new Uint8Array(2 * CHUNK_SIZE + 1)], 'big.bin', { type: 'application/octet-stream' });
    await uploads.handleCreateAttachmentsFiles([file], attachments);
    server.on('/api-sfs/v1/app-media/upload-chunks/', [{ status: 200, body: { id: 'up2' } }, { status: 200, body: {} }, { status: 400, body: { detail: 'broken' } }]);
    await expect(uploads.handleUploadingFilesMessage(message(), 'ann', attachments, completion)).rejects.toThrow();
    const states = JSON.parse((await storedAttachments.get<string>('stored_attachments_chunk'))!) as { media: { chunk_num: number; id_chunk_file: string }[] }[];
    expect(states[0]!.media[0]).toMatchObject({ chunk_num: 1, id_chunk_file: 'up2' });

    server.requests.length = 0;
    server.on('/api-sfs/v1/app-media/upload-chunks/', [{ status: 200, body: {} }, { status: 200, body: { link: 'http://localhost:8000/files/big.bin' } }]);
    await uploads.resumeUploads(message(), 'ann', completion);
    expect(chunkCalls()).toEqual([
      'upload-chunks/?filename=big.bin&chunk_num=1&total_chunks=3&id=up2',
      'upload-chunks/?filename=big.bin&chunk_num=2&total_chunks=3&id=up2',
    ]);
    expect(updates).toHaveLength(1);
  });

  it('a resumed chunk the service already holds, with more after it, moves on to the chunk it expects', async () => {
    const file = new File([new Uint8Array(2 * CHUNK_SIZE + 1)], 'lost.bin', { type: 'application/octet-stream' });
    await uploads.handleCreateAttachmentsFiles([file], attachments);
    server.on('/api-sfs/v1/app-media/upload-chunks/', [
      { status: 200, body: { id: 'up3' } },
      { status: 409, body: { detail: 'Chunk 0 is out of order: this upload expects chunk 2.', expected_chunk_num: 2 } },
      { status: 200, body: { link: 'http://localhost:8000/files/lost.bin' } },
    ]);
    await uploads.handleUploadingFilesMessage(message(), 'ann', attachments, completion);
    expect(chunkCalls().map((path) => new URLSearchParams(path.split('?')[1]).get('chunk_num'))).toEqual(['0', '1', '2']);
    expect(updates).toHaveLength(1);
  });

  it.each([
    ['the expected chunk lies ahead', 409, { expected_chunk_num: 2 }, 0, 2],
    ['the service wants an earlier chunk', 409, { expected_chunk_num: 1 }, 1, undefined],
    ['every chunk is there but the link was lost', 409, { expected_chunk_num: 3 }, 1, undefined],
    ['another refusal', 400, { expected_chunk_num: 2 }, 0, undefined],
    ['no number given', 409, { detail: 'x' }, 0, undefined],
  ])('going on after a refused chunk: %s', (_case, status, data, index, next) => {
    expect(uploads.chunkAlreadyStored(new ApiError('refused', status, data), index, 3)).toBe(next);
  });

  it('items finishing side by side each keep their link, though every update answers a new content', async () => {
    const files = [new File([new Uint8Array(10)], 'a.bin'), new File([new Uint8Array(20)], 'b.bin')];
    await uploads.handleCreateAttachmentsFiles(files, attachments);
    server.on('/api-sfs/v1/app-media/upload-chunks/', [{ status: 200, body: { link: 'http://localhost:8000/files/a.bin' } }, { status: 200, body: { link: 'http://localhost:8000/files/b.bin' } }]);
    // Like the service, each answer is a fresh record whose content is decrypted anew.
    const freshCompletion = { ...completion, update: async (m: MessageRecord, content: MessageRecord['content'], gallery: unknown) => (await completion.update(m, content, gallery), { ...m, content: structuredClone(content) }) };
    await uploads.handleUploadingFilesMessage(message(), 'ann', attachments, freshCompletion);
    const last = updates.at(-1) as { content: { media: { status: string; url: string }[] } };
    expect(last.content.media.map((item) => [item.status, item.url])).toEqual([
      ['upload', 'http://localhost:8000/files/a.bin'], ['upload', 'http://localhost:8000/files/b.bin'],
    ]);
    expect(updates.flatMap((update) => (update as { gallery: unknown[] }).gallery)).toHaveLength(2);
  });

  it('two pictures of the same name keep their own chunks: removing one leaves the other whole', async () => {
    const photos = [new File([new Uint8Array([1, 1, 1])], 'quorbit_photo', { type: 'image/png' }), new File([new Uint8Array([2, 2])], 'quorbit_photo', { type: 'image/png' })];
    await uploads.handleCreateAttachmentsFiles(photos, attachments);
    const [first, second] = [attachments[0]!, attachments[1]!];
    await uploads.removeAttachment(attachments, first);
    expect(await readDeviceFile(chunkPath(first.id, 'quorbit_photo', 0))).toBeUndefined();
    expect(await readDeviceFile(chunkPath(second.id, 'quorbit_photo', 0))).toBe('data:image/png;base64,AgI=');
  });

  it('an item whose data is gone from the device leaves the message; another user\'s items are not touched', async () => {
    const gone = { ...message(), content: { media: [{ id: 'zz', type: 'file' as const, status: 'uploading' as const }] } };
    await uploads.resumeUploads(gone, 'ann', completion);
    expect(updates).toEqual([{ content: { media: [] }, gallery: [] }]);
    updates.length = 0;
    await uploads.resumeUploads({ ...gone, author: 'bob' }, 'ann', completion);
    expect(updates).toEqual([]);
  });
});
