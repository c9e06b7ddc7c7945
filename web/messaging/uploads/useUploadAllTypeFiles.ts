/**
 * Attachments and their uploads. Chosen files are cut into chunks kept on the device; once the
 * message that names them is posted, each item is sent chunk by chunk to the storage service and
 * the message is completed with its link. The pending lists survive a restart, so an upload goes
 * on where it stopped (the last recorded chunk is sent again).
 */
import { reactive } from 'vue';
import { ApiError } from '@/core/api/clients';
import { log } from '@/core/log';
import { storedAttachments } from '@/core/storage';
import type { MediaItem, MessageContent, MessageRecord } from '@/messaging/conversation/messages.api';
import {
  CHUNK_SIZE, attachmentType, bytesDataUrl, chunkCount, chunkPath, dataUrlBytes, formerChunkPath, mediaPartName, needsConversion, newAttachmentId,
  type Attachment,
} from './attachments';
import { deleteDeviceFile, readDeviceFile, writeDeviceFile } from './deviceFiles';
import { api_uploadChunk, api_uploadMedia } from './uploads.api';

export interface PendingEntry {
  message_id?: string | number;
  blog_id?: string | number;
  media: Attachment[];
}

export interface ChunkState {
  id: string;
  /** Index of the last chunk sent; that chunk is sent again on resuming. */
  chunk_num: number;
  id_chunk_file?: string;
}

export interface ChunkStateEntry {
  message_id?: string | number;
  blog_id?: string | number;
  media: ChunkState[];
}

const PENDING_KEY = 'stored_attachments';
const CHUNKS_KEY = 'stored_attachments_chunk';

/** Progress of the item being sent (0 to 1, two decimals), per item and of the latest chunk overall. */
export const uploadProgress = reactive({ buffer: 0, value: 0, items: {} as Record<string, { buffer: number; value: number }> });
const round = (value: number) => Math.round(value * 100) / 100;

function setProgress(itemId: string, part: 'buffer' | 'value', value: number): void {
  const rounded = round(value);
  uploadProgress[part] = rounded;
  uploadProgress.items[itemId] = { ...(uploadProgress.items[itemId] ?? { buffer: 0, value: 0 }), [part]: rounded };
}

async function readList<T>(key: string): Promise<T[]> {
  const text = await storedAttachments.get<unknown>(key);
  if (typeof text !== 'string' || text === '') return [];
  try {
    const parsed = JSON.parse(text) as unknown;
    return Array.isArray(parsed) ? (parsed as T[]) : [];
  } catch {
    return [];
  }
}

// Items of one message upload side by side; each change of the lists is read, made and written
// under one lock so that no item's progress overwrites another's.
let listLock: Promise<unknown> = Promise.resolve();
function withLists<R>(change: (pending: PendingEntry[], chunks: ChunkStateEntry[]) => R | Promise<R>): Promise<R> {
  const run = listLock.then(async () => {
    const pending = await readList<PendingEntry>(PENDING_KEY);
    const chunks = await readList<ChunkStateEntry>(CHUNKS_KEY);
    const result = await change(pending, chunks);
    await storedAttachments.set(PENDING_KEY, JSON.stringify(pending));
    await storedAttachments.set(CHUNKS_KEY, JSON.stringify(chunks));
    return result;
  });
  listLock = run.catch(() => undefined);
  return run;
}

const sameOwner = (entry: { message_id?: unknown }, messageId: string | number) => String(entry.message_id) === String(messageId);

/** Cuts each file into chunks kept on the device and adds it to `attachments`. */
export async function handleCreateAttachmentsFiles(files: readonly File[], attachments: Attachment[]): Promise<void> {
  for (const file of files) {
    const id = newAttachmentId();
    const bytes = new Uint8Array(await file.arrayBuffer());
    const chunks_list: number[] = [];
    for (let index = 0; index < chunkCount(bytes.length); index += 1) {
      const piece = bytes.subarray(index * CHUNK_SIZE, (index + 1) * CHUNK_SIZE);
      await writeDeviceFile(chunkPath(id, file.name, index), bytesDataUrl(piece, file.type));
      chunks_list.push(index);
    }
    log('File saved locally');
    const type = attachmentType(file.type);
    attachments.push({
      id,
      type,
      url: type === 'image' ? URL.createObjectURL(file) : '',
      chunks_list,
      file: { name: file.name, type: file.type, size: file.size },
    });
  }
}

/** Deletes one stored chunk. */
export const handleDeleteSecretFile = (path: string) => deleteDeviceFile(path);

async function deleteChunks(attachment: Attachment): Promise<void> {
  for (const index of attachment.chunks_list) await handleDeleteSecretFile(chunkPath(attachment.id, attachment.file.name, index));
}

/** Removes an attachment from the composer, with its stored chunks. */
export async function removeAttachment(attachments: Attachment[], attachment: Attachment): Promise<void> {
  const index = attachments.indexOf(attachment);
  if (index >= 0) attachments.splice(index, 1);
  await deleteChunks(attachment);
}

/** What completing a message needs of the screen that shows it. */
export interface MessageCompletion {
  chatId: string;
  /** Sends the updated content; yields the service's record with its content readable, or nothing. */
  update(message: MessageRecord, content: MessageContent, galleryList: { type: string; file: string }[]): Promise<MessageRecord | undefined>;
  /** Shows (and caches) the completed message. */
  replace(message: MessageRecord): Promise<void>;
}

const isWaiting = (item: MediaItem, username: string, author: string) => item.status === 'uploading' && author === username && !item.url;

/** Registers a posted message's attachments and uploads each of its waiting items, side by side. */
export async function handleUploadingFilesMessage(message: MessageRecord, username: string, attachments: readonly Attachment[], completion: MessageCompletion): Promise<void> {
  await withLists((pending, chunks) => {
    pending.push({ message_id: message.message_id, media: [...attachments] });
    chunks.push({ message_id: message.message_id, media: attachments.map((attachment) => ({ id: attachment.id, chunk_num: 0 })) });
  });
  await resumeUploads(message, username, completion);
}

/** Uploads every waiting item of one's own message (also after a restart). */
export async function resumeUploads(message: MessageRecord, username: string, completion: MessageCompletion): Promise<void> {
  const waiting = (message.content.media ?? []).filter((item) => isWaiting(item, username, message.author));
  await Promise.all(waiting.map((item) => handleUploadingFileMessage(message, item, completion)));
}

const galleryList: { type: string; file: string }[] = [];

/** Uploads one item from its recorded chunk on, then completes the message on the service. */
export async function handleUploadingFileMessage(message: MessageRecord, item: MediaItem, completion: MessageCompletion): Promise<void> {
  const itemId = String(item.id);
  const found = await withLists((pending, chunks) => {
    const attachment = pending.find((entry) => sameOwner(entry, message.message_id))?.media.find((media) => media.id === itemId);
    const state = chunks.find((entry) => sameOwner(entry, message.message_id))?.media.find((media) => media.id === itemId);
    return attachment ? { attachment, state: state ?? { id: itemId, chunk_num: 0 } } : null;
  });
  let link = '';
  if (found) {
    const { attachment, state } = found;
    const total = attachment.chunks_list.length;
    for (let index = state.chunk_num; index < total && !link; index += 1) {
      setProgress(itemId, 'buffer', (index + 1) / total);
      const text =
        (await readDeviceFile(chunkPath(attachment.id, attachment.file.name, index))) ??
        (await readDeviceFile(formerChunkPath(attachment.file.name, index)));
      if (text === undefined) throw new Error(`Chunk ${index} of ${attachment.file.name} is no longer on this device`);
      let answer;
      try {
        answer = await api_uploadChunk(
          needsConversion(attachment.file.type),
          { filename: attachment.file.name, chunk_num: index, total_chunks: total, id: state.id_chunk_file },
          new Blob([dataUrlBytes(text) as BlobPart], { type: attachment.file.type }),
        );
      } catch (error) {
        // The service already holds this chunk and more (their answer was lost on the way): go on
        // with the chunk it expects instead of failing this upload on every resume.
        const expected = chunkAlreadyStored(error, index, total);
        if (expected === undefined) throw error;
        index = expected - 1;
        continue;
      }
      const data = answer?.data ?? {};
      if (index === 0 && data.id) state.id_chunk_file = String(data.id);
      if (data.link) {
        link = data.link;
        setProgress(itemId, 'value', 1);
      } else {
        setProgress(itemId, 'value', (index + 1) / total);
        state.chunk_num = index;
      }
      await withLists((_pending, chunks) => {
        const entry = chunks.find((candidate) => sameOwner(candidate, message.message_id));
        const kept = entry?.media.find((media) => media.id === itemId);
        if (kept) Object.assign(kept, state);
      });
    }
    await withLists((pending, chunks) => {
      const entry = pending.find((candidate) => sameOwner(candidate, message.message_id));
      if (entry) entry.media = entry.media.filter((media) => media.id !== itemId);
      if (!entry || entry.media.length === 0) {
        pending.splice(0, pending.length, ...pending.filter((candidate) => !sameOwner(candidate, message.message_id)));
        chunks.splice(0, chunks.length, ...chunks.filter((candidate) => !sameOwner(candidate, message.message_id)));
      }
    });
    await deleteChunks(attachment);
  }
  await completeItem(message, item, found ? link : null, completion);
}

/** The chunk the service expects next when it refused `index` for coming after chunks it has. */
export function chunkAlreadyStored(error: unknown, index: number, total: number): number | undefined {
  if (!(error instanceof ApiError) || error.status !== 409) return undefined;
  const expected = (error.data as { expected_chunk_num?: unknown } | undefined)?.expected_chunk_num;
  return typeof expected === 'number' && Number.isInteger(expected) && expected > index && expected < total ? expected : undefined;
}

// Items of one message finish side by side; their completions run one at a time, each on the
// message's content as the previous one left it, so that no item's link is lost to another's update.
let completionLock: Promise<unknown> = Promise.resolve();
function completeItem(message: MessageRecord, item: MediaItem, link: string | null, completion: MessageCompletion): Promise<void> {
  const run = completionLock.then(async () => {
    const itemId = String(item.id);
    const media = message.content.media ?? [];
    if (link === null) {
      // Nothing of it is left on this device: the message goes on without it.
      message.content.media = media.filter((entry) => String(entry.id) !== itemId);
    } else {
      const target = media.find((entry) => String(entry.id) === itemId);
      if (target) {
        target.url = link;
        target.status = 'upload';
      }
      galleryList.push({ type: item.type, file: link });
    }
    const updated = await completion.update(message, message.content, [...galleryList]);
    galleryList.length = 0;
    if (updated) {
      message.content = updated.content;
      await completion.replace(message);
    }
  });
  completionLock = run.catch(() => undefined);
  return run;
}

/** Drops a message's pending uploads (it was deleted). */
export async function handleDeleteLocalAttachmentsMessage(messageId: string | number): Promise<void> {
  await withLists((pending, chunks) => {
    pending.splice(0, pending.length, ...pending.filter((entry) => !sameOwner(entry, messageId)));
    chunks.splice(0, chunks.length, ...chunks.filter((entry) => !sameOwner(entry, messageId)));
  });
}

/**
 * Uploads one media file (a voice message) and yields its link, or empty text. A text argument
 * is an address whose content is fetched first.
 */
export async function saveMedia(source: File | string): Promise<string> {
  let file: File;
  if (typeof source === 'string') {
    const blob = await (await fetch(source)).blob();
    file = new File([blob], 'quorbit', { type: blob.type });
  } else {
    file = source;
  }
  const answer = await api_uploadMedia(file, mediaPartName(file));
  return answer?.data?.link ?? '';
}
