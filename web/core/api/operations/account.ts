import { quorbitAPI } from '../clients';
import { request } from '../request';

export interface TrackScreenBody {
  type: string;
  type_id?: number;
  call_user?: string;
}

/** Reports the screen being viewed. Members without a value are left out. */
export async function api_trackScreen(body: TrackScreenBody, signal?: AbortSignal) {
  const sent: TrackScreenBody = { type: body.type };
  if (body.type_id !== undefined && body.type_id !== null && !Number.isNaN(body.type_id)) sent.type_id = body.type_id;
  if (body.call_user !== undefined && body.call_user !== null && body.call_user !== '') sent.call_user = body.call_user;
  return request<unknown>(quorbitAPI(signal), 'POST', '/account/v1/track/', { body: sent, signal });
}
