/**
 * Choosing the API server: the stored choice when this build may reuse it, else the first
 * configured server that passes the health check. An enterprise backend, when one is set,
 * replaces the public servers for the enterprise-aware flavours.
 */
import { deployment } from '@/core/config/deployment';
import { log } from '@/core/log';
import { storedApiServer, storedSystemData } from '@/core/storage';
import { isProductionBuild } from './flavour';

export const API_BASE_PATH = '/api-general';
export const HEALTH_CHECK_PATH = '/utils/v1/health-check/';
export const HEALTH_CHECK_TIMEOUT_MS = 3000;
export const NO_SERVER_ERROR = 'No available of fast servers found';

export class NoServerError extends Error {
  constructor() {
    super(NO_SERVER_ERROR);
    this.name = 'NoServerError';
  }
}

/** True when the candidate answers the health check with 200 within the time limit. */
export async function healthCheck(candidate: string): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), HEALTH_CHECK_TIMEOUT_MS);
  try {
    const response = await fetch(`${candidate}${API_BASE_PATH}${HEALTH_CHECK_PATH}`, {
      // A plain GET without headers: no preflight for a cross-origin probe.
      method: 'GET',
      signal: controller.signal,
    });
    // The body is not read; drop it so the connection can be reused.
    void response.body?.cancel().catch(() => undefined);
    return response.status === 200;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

async function reusableStoredServer(): Promise<string | undefined> {
  const stored = await storedApiServer.get<unknown>('stored_api_server');
  if (typeof stored !== 'string' || stored === '') return undefined;
  const primary = deployment.primaryServerMarker;
  const test = deployment.testServerMarker;
  if (isProductionBuild()) return stored.includes(primary) ? stored : undefined;
  if (stored.includes(test) && !stored.includes(primary)) return stored;
  if (stored.includes(test) && stored.includes(primary)) await storedApiServer.clear();
  return undefined;
}

/** The public server: reused when allowed, else probed in the configured order. */
export async function selectPublicServer(): Promise<string> {
  const reused = await reusableStoredServer();
  if (reused) return reused;
  for (const candidate of deployment.apiServers) {
    if (await healthCheck(candidate)) {
      log(`Server ${candidate} is available`);
      await storedApiServer.set('stored_api_server', candidate);
      return candidate;
    }
    log(`Server ${candidate} is not available`);
  }
  throw new NoServerError();
}

/** The enterprise backend address, or undefined while the public service is used. */
export async function enterpriseBackend(): Promise<string | undefined> {
  const address = await storedSystemData.get<unknown>('stored_system_backend_ip');
  return typeof address === 'string' && address.trim() !== '' ? address.trim().replace(/\/+$/, '') : undefined;
}

/** The enterprise backend when one is set, else the public server. */
export async function selectServer(): Promise<string> {
  return (await enterpriseBackend()) ?? selectPublicServer();
}
