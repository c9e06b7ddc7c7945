/**
 * The store's worker: sealing, opening and writing storage groups happen here, away from the
 * page's main thread. The worker owns its own connection to the store's database; the device key
 * reaches it only in memory, from the page.
 */
import { openIndexedDbBackend } from './backends';
import { createStoreEngine } from './engine';
import { serveStoreEngine, type EnginePort } from './engineChannel';
import { webLocks } from './locks';

serveStoreEngine(self as unknown as EnginePort, async (settings) =>
  createStoreEngine(await openIndexedDbBackend(), { ...settings, locks: webLocks() }),
);
