/**
 * Service operations of calls: ringing callees, the call history and a call's state, with the
 * records they carry. Every call goes through the enterprise-aware client and yields nothing when
 * no token is stored or the request was cancelled.
 */
import { generalAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';

export { api_getIncomingCalls, type IncomingCall } from '@/core/push/push.api';

export type ApiVersion = 'v1';

export interface CallUser {
  username: string;
  avatar?: string | null;
  first_name?: string | null;
  last_name?: string | null;
}

/** One row of the call history (and the answer for one call). */
export interface CallRecord {
  call_id: number | string;
  /** The room name. */
  call_record_name: string;
  /** Unix seconds. */
  call_datetime: number;
  participants_users_data: CallUser[];
  is_incoming: boolean;
  is_accepted: boolean;
  is_dropped: boolean;
  /** People in the call now. */
  active: number;
  /** Seconds. */
  duration: number;
}

/** What a call's update reports; only the members given are sent. */
export interface CallUpdate {
  is_accepted?: boolean;
  is_dropped?: boolean;
  is_ended?: boolean;
  duration?: number;
}

const id = (value: string | number) => encodeURIComponent(String(value));

/** Rings the callees (a single name still goes as a one-element list). */
export const api_pushNewCall = (externalId: string | readonly string[], roomName: string, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', '/push/v1/new-call/', {
    body: { external_id: typeof externalId === 'string' ? [externalId] : [...externalId], room_name: roomName },
    signal,
  });

export const api_addCallToHistory = (callRecordName: string, participants: readonly string[], signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', '/calls/v1/history/add/', { body: { call_record_name: callRecordName, participants: [...participants] }, signal });

export const api_updateCall = (roomName: string, update: CallUpdate, signal?: AbortSignal) =>
  request(generalAPI(signal), 'PATCH', `/calls/v1/call/${id(roomName)}/update/`, {
    body: Object.fromEntries(Object.entries(update).filter(([, value]) => value !== undefined)),
    signal,
  });

export const api_getCallHistory = (v: ApiVersion, signal?: AbortSignal) =>
  request<CallRecord[]>(generalAPI(signal), 'GET', `/calls/${v}/history/`, { signal });

export const api_getCall = (v: ApiVersion, callId: string | number, signal?: AbortSignal) =>
  request<CallRecord>(generalAPI(signal), 'GET', `/calls/${v}/call/${id(callId)}/`, { signal });

export const api_deleteCallRecord = (callId: string | number, signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', `/calls/v1/call/${id(callId)}/delete/`, { signal });

export const api_clearCallHistory = (signal?: AbortSignal) =>
  request(generalAPI(signal), 'DELETE', '/calls/v1/history/clear/', { signal });

export const api_searchCallHistory = (v: ApiVersion, searchTerm: string, signal?: AbortSignal) =>
  request<CallRecord[]>(generalAPI(signal), 'GET', `/calls/${v}/history/search/`, { query: { search_term: searchTerm }, signal });
