/**
 * Storage service operations for media: chunked uploads (converting non-MP4 video on the way),
 * single-file uploads and replacing a stored file. Bodies are multipart with the file in
 * `uploadfile`.
 */
import { storageAPI } from '@/core/api/clients';
import { fileForm } from '@/core/api/fileForm';
import { request } from '@/core/api/request';

export interface ChunkQuery {
  filename: string;
  chunk_num: number;
  total_chunks: number;
  /** The upload id the first chunk's answer gave; absent for the first chunk. */
  id?: string;
}

export interface UploadAnswer {
  id?: string;
  link?: string;
}

export const api_uploadChunk = (convert: boolean, query: ChunkQuery, chunk: Blob, signal?: AbortSignal) =>
  request<UploadAnswer>(storageAPI(signal), 'POST', convert ? '/v1/app-media/convert/upload-chunks/' : '/v1/app-media/upload-chunks/', {
    query: { ...query },
    body: fileForm(chunk, query.filename),
    signal,
  });

export const api_uploadMedia = (file: Blob, partName: string, signal?: AbortSignal) =>
  request<UploadAnswer>(storageAPI(signal), 'POST', '/v1/app-media/upload', { body: fileForm(file, partName), signal });

export const api_convertMedia = (file: Blob, partName: string, signal?: AbortSignal) =>
  request<UploadAnswer>(storageAPI(signal), 'POST', '/v1/app-media/convert/upload', { body: fileForm(file, partName), signal });

export const api_replaceFile = (fileName: string, file: Blob, signal?: AbortSignal) =>
  request<UploadAnswer>(storageAPI(signal), 'PUT', '/v1/file/update', { query: { file_name: fileName }, body: fileForm(file, file instanceof File ? file.name : fileName), signal });
