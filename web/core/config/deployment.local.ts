import type { Deployment } from './deployment';

// Everything on the local service on loopback. The markers are chosen so that this build is a
// test build and the stored server (a loopback address) is reused between requests.
const local = 'http://127.0.0.1:8000';

export const deployment: Deployment = {
  name: 'local',
  apiServers: [local, 'http://localhost:8000'],
  primaryServerMarker: 'api-lb',
  testServerMarker: '127.0.0.1',
  storageServer: local,
  distributedFileServer: local,
  resourcesHost: local,
  shareLinkHost: 'https://quorbit.app',
  shareLinkTestHost: `${local}/share`,
  webAppHost: local,
  helpCenterUrl: `${local}/help-center/`,
  meetingHost: `${local}/meet`,
  pushAppId: 'local-push-app',
  pushScriptUrl: `${local}/push/sdk/page.js`,
  pushWorkerScriptUrl: `${local}/push/sdk/worker.js`,
  paymentPublishableKey: 'pk_local_quorbit',
  paymentScriptUrl: `${local}/payments/sdk/v3.js`,
  maker: { name: 'Quorbit', email: 'support@quorbit.app', website: 'https://quorbit.app' },
  statusPageUrl: `${local}/status`,
  downloadLinks: {
    android: `${local}/download/android`,
    ios: `${local}/download/ios`,
    linux: `${local}/download/linux`,
    windows: `${local}/download/windows`,
    macos: `${local}/download/macos`,
  },
};
