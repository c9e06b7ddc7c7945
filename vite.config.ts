/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import legacy from '@vitejs/plugin-legacy';
import { fileURLToPath } from 'node:url';
import { staticDocuments } from './tools/vite/static-documents';
import { generatedDocuments } from './tools/vite/generated-documents';

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

// Which deployment's addresses are compiled in: `local` (everything on the local service at
// 127.0.0.1:8000, behaves as a test build) or `production`.
const deployment = process.env.QUORBIT_DEPLOYMENT ?? 'local';
if (!['local', 'production'].includes(deployment)) {
  throw new Error(`Unknown QUORBIT_DEPLOYMENT "${deployment}" (expected local or production)`);
}

export default defineConfig({
  root: here('./web'),
  base: '/',
  publicDir: here('./web/public'),
  resolve: {
    alias: {
      '@': here('./web'),
      '@deployment': here(`./web/core/config/deployment.${deployment}.ts`),
    },
  },
  define: {
    __QUORBIT_PRODUCTION__: JSON.stringify(deployment === 'production'),
  },
  plugins: [
    vue(),
    legacy({ targets: ['defaults', 'not IE 11'] }),
    staticDocuments([
      // The checker's worker documents are served as they are, under /nn/.
      { from: here('./web/nn'), to: 'nn', include: /\.(js|json)$/ },
      // The icon font is served from the document table, so icons draw without network access.
      {
        from: here('./node_modules/line-awesome/dist/line-awesome/css'),
        to: 'line-awesome/1.3.0/css',
        include: /^line-awesome\.min\.css$/,
      },
      {
        from: here('./node_modules/line-awesome/dist/line-awesome/fonts'),
        to: 'line-awesome/1.3.0/fonts',
        include: /\.(woff2|woff|ttf)$/,
      },
    ], generatedDocuments(deployment)),
  ],
  build: {
    outDir: here('./build/web'),
    emptyOutDir: true,
    assetsDir: 'assets',
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      treeshake: {
        // The UI kit's custom elements declare themselves free of side effects in a package.json of
        // their own folder, which the bundler does not read; without this every component of the
        // kit (about 1 MB) lands in the entry chunk, used or not.
        moduleSideEffects: (id: string) => !/[\\/]node_modules[\\/]@ionic[\\/]core[\\/]components[\\/]/.test(id),
      },
    },
  },
  server: { host: '127.0.0.1', port: 5173 },
  test: {
    root: here('.'),
    include: ['web/**/*.test.ts', 'tools/**/*.test.ts'],
    environment: 'happy-dom',
    setupFiles: [here('./web/core/testing/setup.ts')],
    // Limits that hold on a shared, busy machine: a test that waits longer than this is stuck.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
