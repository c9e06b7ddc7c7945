/**
 * An origin's lock manager for unit tests (Node has no Web Locks): exclusive locks run their
 * holders one at a time in request order; shared holds are counted and kept.
 */
import type { StoreLocks } from '../locks';

export function fakeLocks(): StoreLocks {
  const tails = new Map<string, Promise<unknown>>();
  const shared = new Map<string, number>();
  return {
    exclusive(name, op) {
      const result = (tails.get(name) ?? Promise.resolve()).then(op, op);
      tails.set(
        name,
        result.catch(() => undefined),
      );
      return result;
    },
    async holdShared(name) {
      shared.set(name, (shared.get(name) ?? 0) + 1);
    },
    async holders(name) {
      return shared.get(name) ?? 0;
    },
  };
}
