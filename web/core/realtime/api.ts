/** Counters service operations (enterprise-aware client). */
import { generalAPI } from '@/core/api/clients';
import { request, type ApiAnswer } from '@/core/api/request';
import type { CountersAnswer } from './counters';

/** The counters record. */
export async function api_getAllCounters(signal?: AbortSignal): Promise<ApiAnswer<CountersAnswer> | undefined> {
  return request<CountersAnswer>(generalAPI(signal), 'GET', '/counters/v1/get/all/');
}

/** Asks the service to recount (settings screen). */
export async function api_syncCounters(signal?: AbortSignal): Promise<ApiAnswer<unknown> | undefined> {
  return request(generalAPI(signal), 'GET', '/counters/v1/sync/');
}
