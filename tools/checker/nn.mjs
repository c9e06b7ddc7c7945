// Loads the checker's browser documents (web/nn/*.js, classic scripts) into a Node context, so the
// tools use exactly the code that ships.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const nnDir = fileURLToPath(new URL('../../web/nn/', import.meta.url));

export function loadNnScripts(...names) {
  const context = vm.createContext({});
  for (const name of names) {
    vm.runInContext(readFileSync(nnDir + name, 'utf8'), context, { filename: nnDir + name });
  }
  return context;
}

export const { vectorizeToArray } = loadNnScripts('vectorizeToArray.js');
