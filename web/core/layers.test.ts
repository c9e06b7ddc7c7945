// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const thisFile = fileURLToPath(import.meta.url);
const web = resolve(dirname(thisFile), '..');
const FEATURES = ['identity', 'messaging', 'social', 'commerce', 'nn'];

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|vue)$/.test(entry.name) ? [path] : [];
  });
}

/** Every module specifier a file names: static and dynamic imports, re-exports and mocks. */
function specifiers(text: string): string[] {
  const pattern = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|\bvi\.mock\s*\(\s*)['"]([^'"]+)['"]/g;
  return [...text.matchAll(pattern)].map((match) => match[1]!);
}

/** The top-level folder of web/ that a specifier points into, if any. */
function webFolder(file: string, specifier: string): string | undefined {
  let target: string;
  if (specifier.startsWith('@/')) target = join(web, specifier.slice(2));
  else if (specifier.startsWith('.')) target = resolve(dirname(file), specifier);
  else return undefined;
  const inside = relative(web, target);
  return inside.startsWith('..') ? undefined : inside.split(/[\\/]/)[0];
}

describe('layers', () => {
  it('finds every kind of import', () => {
    const text = `import a from '@/identity/a';\nexport * from "../messaging/b";\nconst c = () => import('@/social/c');\nimport '@/nn/d';\nvi.mock('@/commerce/e', () => ({}));`;
    expect(specifiers(text)).toEqual(['@/identity/a', '../messaging/b', '@/social/c', '@/nn/d', '@/commerce/e']);
  });

  it.each(['core', 'ui'])('%s imports no feature folder', (layer) => {
    const offences = sourceFiles(join(web, layer))
      .filter((file) => file !== thisFile) // its own sample text above names features
      .flatMap((file) =>
      specifiers(readFileSync(file, 'utf8'))
        .filter((specifier) => FEATURES.includes(webFolder(file, specifier) ?? ''))
        .map((specifier) => `${relative(web, file)} imports ${specifier}`),
    );
    expect(offences).toEqual([]);
  });

  it('screens reach the service through their feature\'s operations, never the API clients', () => {
    const clients = /^@\/core\/api(\/clients|\/request)?$/;
    const offences = sourceFiles(web)
      .filter((file) => file.endsWith('.vue'))
      .flatMap((file) => specifiers(readFileSync(file, 'utf8')).filter((s) => clients.test(s)).map((s) => `${relative(web, file)} imports ${s}`));
    expect(offences).toEqual([]);
  });
});
