import type { Deployment } from './deployment';

export const deployment: Deployment = {
  name: 'production',
  apiServers: ['https://api-lb.quorbit.app', 'https://api-1.quorbit.app'],
  primaryServerMarker: 'api-lb',
  testServerMarker: 'test-api',
  storageServer: 'https://sfs.quorbit.app',
  distributedFileServer: 'https://dfs.quorbit.app',
  resourcesHost: 'https://resources.quorbit.app',
  shareLinkHost: 'https://quorbit.app',
  shareLinkTestHost: 'https://test.quorbit.app',
  webAppHost: 'https://web.quorbit.app',
  helpCenterUrl: 'https://help.quorbit.app/',
  meetingHost: 'https://meet.quorbit.app',
  pushAppId: 'quorbit-push-app',
  pushScriptUrl: 'https://cdn.onesignal.com/sdks/web/v16/OneSignalSDK.page.js',
  pushWorkerScriptUrl: 'https://cdn.onesignal.com/sdks/web/v16/OneSignalSDK.sw.js',
  paymentPublishableKey: 'pk_live_quorbit',
  paymentScriptUrl: 'https://js.stripe.com/v3/',
  downloadLinks: {
    android: 'https://quorbit.app/download/android',
    ios: 'https://quorbit.app/download/ios',
    linux: 'https://quorbit.app/download/linux',
    windows: 'https://quorbit.app/download/windows',
    macos: 'https://quorbit.app/download/macos',
  },
};
