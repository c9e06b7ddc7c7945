import { deployment } from '@/core/config/deployment';

/**
 * Build flavour. A build is a test build when the configured primary API address carries the
 * deployment's test marker, and a production build otherwise. A bundle compiled for the
 * production deployment is always a production build.
 */
export function isProductionBuild(): boolean {
  if (typeof __QUORBIT_PRODUCTION__ !== 'undefined' && __QUORBIT_PRODUCTION__) return true;
  const primary = deployment.apiServers[0] ?? '';
  return !primary.includes(deployment.testServerMarker);
}

export function isTestBuild(): boolean {
  return !isProductionBuild();
}
