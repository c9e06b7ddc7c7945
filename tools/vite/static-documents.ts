import { readdirSync, readFileSync, existsSync, statSync } from 'node:fs';
import { join, extname } from 'node:path';
import type { Plugin } from 'vite';

export interface StaticDirectory {
  from: string; // absolute source directory
  to: string; // path below the web root, without slashes at the ends
  include: RegExp; // file names to take
}

const contentTypes: Record<string, string> = {
  '.js': 'text/javascript', '.json': 'application/json', '.css': 'text/css',
  '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf',
};

function listFiles(dir: StaticDirectory): string[] {
  if (!existsSync(dir.from)) return [];
  return readdirSync(dir.from)
    .filter((name) => dir.include.test(name) && statSync(join(dir.from, name)).isFile())
    .sort();
}

export interface GeneratedDocument {
  fileName: string; // path below the web root
  source: string;
}

/**
 * Copies whole directories into the build under fixed names (no hashing), adds documents generated
 * from the build configuration, and serves both in dev.
 */
export function staticDocuments(dirs: StaticDirectory[], generated: GeneratedDocument[] = []): Plugin {
  return {
    name: 'quorbit-static-documents',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? '').split(/[?#]/)[0];
        const document = generated.find((d) => `/${d.fileName}` === path);
        if (document) {
          res.setHeader('Content-Type', contentTypes[extname(path)] ?? 'application/octet-stream');
          res.end(document.source);
          return;
        }
        for (const dir of dirs) {
          const prefix = `/${dir.to}/`;
          if (!path.startsWith(prefix)) continue;
          const name = decodeURIComponent(path.slice(prefix.length));
          if (!listFiles(dir).includes(name)) continue; // the listing doubles as a traversal guard
          res.setHeader('Content-Type', contentTypes[extname(name)] ?? 'application/octet-stream');
          res.end(readFileSync(join(dir.from, name)));
          return;
        }
        next();
      });
    },
    generateBundle() {
      for (const document of generated) {
        this.emitFile({ type: 'asset', fileName: document.fileName, source: document.source });
      }
      for (const dir of dirs) {
        for (const name of listFiles(dir)) {
          this.emitFile({ type: 'asset', fileName: `${dir.to}/${name}`, source: readFileSync(join(dir.from, name)) });
        }
      }
    },
  };
}
