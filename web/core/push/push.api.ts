/**
 * The service operations the client core runs for push and incoming calls. Each yields nothing
 * when no token is stored or the request was cancelled.
 */
import { generalAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';

export interface IncomingCallUser {
  username: string;
  avatar?: string | null;
  first_name?: string | null;
  last_name?: string | null;
}

/** What the poll reads of a waiting call. */
export interface IncomingCall {
  call_record_name: string;
  participants_users_data: IncomingCallUser[];
  [member: string]: unknown;
}

export const api_getIncomingCalls = (signal?: AbortSignal) =>
  request<IncomingCall[]>(generalAPI(signal), 'GET', '/calls/v1/call-incomings/', { signal });

export const api_testPushReceiving = (signal?: AbortSignal) =>
  request(generalAPI(signal), 'GET', '/push/v1/test-receiving/', { signal });
