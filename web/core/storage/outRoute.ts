/**
 * Leaving for the sign-out screen. The router registers how it replaces the route; until it has,
 * the document is sent to `/out` directly.
 */
import { log } from '@/core/log';

type OutHandler = () => void | Promise<void>;

let handler: OutHandler | undefined;

/** Registers the route replacement; returns the function that unregisters it. */
export function setOutRouteHandler(next: OutHandler): () => void {
  handler = next;
  return () => {
    if (handler === next) handler = undefined;
  };
}

/** The name the router uses for the store's corruption hook; it is the same replacement. */
export const onStoreCorrupt = setOutRouteHandler;

/** Never fails: a navigation that cannot be made is logged. */
export async function replaceRouteWithOut(): Promise<void> {
  try {
    if (handler) await handler();
    else if (typeof location !== 'undefined') location.assign('/out');
  } catch (error) {
    log(error, 'Error replacing the route with /out:');
  }
}
