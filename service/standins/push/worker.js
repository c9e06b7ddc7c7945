// The push service's worker script: notifications reach the page over its own connection, so the worker
// only takes control of the page's clients.
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
