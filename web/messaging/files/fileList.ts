/**
 * What the file screens show of file records: their store tag, size and expiry texts, which
 * records a tab lists and in what order, and the filters of the searches.
 */
import { newAttachmentId } from '@/messaging/uploads/attachments';
import type { FileRecord, StoreType } from './files.api';

export interface ListedFile extends FileRecord {
  type_storage: StoreType;
  /** Unique among the rows shown, even when both stores use the same id. */
  id_array: string;
  /** Known once details were shown: whether the link loads as an image. */
  type_file?: 'image' | 'other';
}

export type FilesTab = 'all' | StoreType;

export function tagged(records: readonly FileRecord[] | undefined | null, store: StoreType): ListedFile[] {
  return (records ?? []).map((record) => ({ ...record, type_storage: store, id_array: newAttachmentId() }));
}

const UNITS = ['bytes', 'KB', 'MB', 'GB'] as const;

/** "0 bytes", "1.500 KB", "3.000 GB". */
export function sizeText(size: number | null | undefined): string {
  if (!size) return '0 bytes';
  let value = size;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(3)} ${UNITS[unit]}`;
}

/** Files kept until the year 9999 or later never expire. */
export function neverExpires(expireDate: string): boolean {
  const year = Number.parseInt(/^\+?(\d{4,6})-/.exec(expireDate.trim())?.[1] ?? '', 10);
  return Number.isFinite(year) && year >= 9999;
}

/** "∞", or the expiry date as `format` writes it. */
export function expiryText(expireDate: string, format: (date: Date) => string): string {
  return neverExpires(expireDate) ? '∞' : format(new Date(expireDate));
}

/** The rows a tab lists, newest first. */
export function shownFiles(files: readonly ListedFile[], tab: FilesTab): ListedFile[] {
  return files.filter((file) => tab === 'all' || file.type_storage === tab).sort((a, b) => b.creation_date - a.creation_date);
}

/** Uploads go to the distributed store only from its own tab. */
export const uploadTarget = (tab: FilesTab): StoreType => (tab === 'DFS' ? 'DFS' : 'SFS');

/** The deleted-files sheet's filter: names containing the typed text, in any case. */
export function deletedMatching(files: readonly ListedFile[], text: string): ListedFile[] {
  const wanted = text.toLowerCase();
  return files.filter((file) => file.filename.toLowerCase().includes(wanted));
}

/** The search screen's filter: names containing the text as typed; an empty text finds nothing. */
export function searchMatching(files: readonly ListedFile[], text: string): ListedFile[] {
  return text === '' ? [] : files.filter((file) => file.filename.includes(text));
}

/** Drops one row (by its store and id). */
export const without = (files: readonly ListedFile[], gone: Pick<ListedFile, 'id' | 'type_storage'>) =>
  files.filter((file) => !(file.id === gone.id && file.type_storage === gone.type_storage));

/** The last segment of a link's path, the name a search download is saved under. */
export function lastPathSegment(link: string): string {
  const path = link.split(/[?#]/)[0] ?? '';
  return decodeURIComponent(path.split('/').pop() || 'file');
}
