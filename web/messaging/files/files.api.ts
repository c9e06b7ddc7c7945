/**
 * The personal file stores: the simple store on the storage service (`storageAPI`) and the
 * distributed store (`ipfsAPI`), which deletes softly (deleted files can be recovered or
 * destroyed). Both answer lists and uploads with arrays of file records. Every call yields nothing
 * when no token is stored or the request was cancelled.
 */
import { ipfsAPI, storageAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';

export type StoreType = 'SFS' | 'DFS';

/** A file as either store answers it. */
export interface FileRecord {
  id: string;
  filename: string;
  link: string;
  size: number | null;
  /** Larger is newer. */
  creation_date: number;
  /** ISO date-time; the year 9999 means the file never expires. */
  expire_date: string;
}

const client = (store: StoreType, signal?: AbortSignal) => (store === 'DFS' ? ipfsAPI(signal) : storageAPI(signal));

/** One multipart body with a `uploadfiles` part per file, in order. */
export function batchForm(files: readonly File[]): FormData {
  const form = new FormData();
  for (const file of files) form.append('uploadfiles', file, file.name);
  return form;
}

export const api_getUploadedFiles = (store: StoreType, signal?: AbortSignal) =>
  request<FileRecord[]>(client(store, signal), 'GET', '/v1/files/uploaded', { signal });
export const api_uploadFilesBatch = (store: StoreType, files: readonly File[], signal?: AbortSignal) =>
  request<FileRecord[]>(client(store, signal), 'POST', '/v1/file/upload/batch', { body: batchForm(files), signal });
export const api_deleteFile = (store: StoreType, id: string, signal?: AbortSignal) =>
  request(client(store, signal), 'DELETE', '/v1/file/delete', { query: { _id: id }, signal });

// The distributed store only.
export const api_deleteAllDfsFiles = (signal?: AbortSignal) => request(ipfsAPI(signal), 'DELETE', '/v1/file/delete-all', { signal });
export const api_getDeletedDfsFiles = (signal?: AbortSignal) =>
  request<FileRecord[]>(ipfsAPI(signal), 'GET', '/v1/files/deleted', { signal });
export const api_recoverDfsFile = (id: string, signal?: AbortSignal) =>
  request(ipfsAPI(signal), 'POST', '/v1/file/recover', { query: { _id: id }, signal });
export const api_recoverAllDfsFiles = (signal?: AbortSignal) => request(ipfsAPI(signal), 'POST', '/v1/file/recover-all', { signal });
export const api_destroyDfsFile = (id: string, signal?: AbortSignal) =>
  request(ipfsAPI(signal), 'DELETE', '/v1/file/destroy', { query: { _id: id }, signal });
export const api_destroyAllDfsFiles = (signal?: AbortSignal) => request(ipfsAPI(signal), 'DELETE', '/v1/files/destroy', { signal });
