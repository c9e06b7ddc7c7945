/**
 * Addresses and identifiers that differ per deployment. Exactly one deployment is compiled in
 * (see vite.config.ts, alias `@deployment`); code imports `deployment` from this module.
 */
export interface Deployment {
  name: 'local' | 'production';
  /** API servers, primary (load-balanced) first, then the numbered fallback. Scheme and host only. */
  apiServers: string[];
  /** Marker in the primary's address; a stored server containing it is the load-balanced one. */
  primaryServerMarker: string;
  /** Marker whose presence in the primary's address makes this a test build. */
  testServerMarker: string;
  /** Storage service (uploads, simple file store), scheme and host; `/api-sfs` is appended by callers. */
  storageServer: string;
  /** Distributed file service, scheme and host; `/api-dfs` is appended by callers. */
  distributedFileServer: string;
  /** Default avatars and other shared pictures. */
  resourcesHost: string;
  /** Share links point here in production builds, and at the test host in test builds. */
  shareLinkHost: string;
  shareLinkTestHost: string;
  /** The service's own web application; the analytics loader acts only there. */
  webAppHost: string;
  /** The service's help-centre site, opened from the side menu. */
  helpCenterUrl: string;
  /** Meeting host for calls. */
  meetingHost: string;
  /** Push provider: application id and the address its page and worker scripts load from. */
  pushAppId: string;
  pushScriptUrl: string;
  pushWorkerScriptUrl: string;
  /** Card payments: publishable key and the payment library address. */
  paymentPublishableKey: string;
  paymentScriptUrl: string;
  /** The maker named on the about screen, with its contact address and web site. */
  maker: { name: string; email: string; website: string };
  /** The service's public status page. */
  statusPageUrl: string;
  /** Download links shown on the about screen. */
  downloadLinks: { android: string; ios: string; linux: string; windows: string; macos: string };
}

export { deployment } from '@deployment';
