/** Service operations of the screens that belong to no feature. */
import { generalAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';

export const api_sendFeedback = (data: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', '/utils/v1/send-feedback/', { body: { data }, signal });
