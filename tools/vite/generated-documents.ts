import type { GeneratedDocument } from './static-documents';
import type { Deployment } from '../../web/core/config/deployment';
import { deployment as local } from '../../web/core/config/deployment.local';
import { deployment as production } from '../../web/core/config/deployment.production';

const deployments: Record<string, Deployment> = { local, production };

/** Documents whose text depends on the deployment's addresses. */
export function generatedDocuments(name: string): GeneratedDocument[] {
  const deployment = deployments[name];
  return [
    {
      // The push provider's service worker: it only loads the provider's own worker code.
      fileName: 'OneSignalSDKWorker.js',
      source: `importScripts(${JSON.stringify(deployment.pushWorkerScriptUrl)});\n`,
    },
    {
      // Analytics run only on the service's own web host, never in the desktop shell or elsewhere.
      fileName: 'scripts/analytics.js',
      source: `(function () {
  var webAppHost = ${JSON.stringify(deployment.webAppHost)};
  if (location.origin !== webAppHost) return;
  var queue = (window.quorbitAnalytics = window.quorbitAnalytics || []);
  queue.push(['page', location.pathname, Date.now()]);
})();
`,
    },
  ];
}
