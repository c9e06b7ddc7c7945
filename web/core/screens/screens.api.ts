/** Service operations of the screens that belong to no feature. */
import { generalAPI, storageAPI } from '@/core/api/clients';
import { fileForm } from '@/core/api/fileForm';
import { request } from '@/core/api/request';

export const api_sendFeedback = (data: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', '/utils/v1/send-feedback/', { body: { data }, signal });

/** A file attached to feedback: stored by the storage service under its own name; answers its `link`. */
export const api_uploadFeedbackFile = (file: File, signal?: AbortSignal) =>
  request<{ link?: string }>(storageAPI(signal), 'POST', '/v1/app-media/upload', { body: fileForm(file, file.name), signal });
