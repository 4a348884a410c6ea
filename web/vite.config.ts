import { configDefaults, defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));
const TESTS = ['**/*.test.ts', '**/*.test.tsx'];
const ZONED = ['insights/rules/**/*.test.ts'];
const ZONES = ['UTC', 'Asia/Kolkata', 'America/New_York'];
const FRAME = /web[\\/]core[\\/]components[\\/](AppLayout|Header|Sidebar|useSectionNavigation)\.tsx?$/;

export default defineConfig({
  root,
  base: '/',
  plugins: [react()],
  publicDir: fileURLToPath(new URL('./public', import.meta.url)),
  build: {
    outDir: fileURLToPath(new URL('../dist', import.meta.url)),
    emptyOutDir: true,
    manifest: true,
    assetsInlineLimit: 0,
    // Pages load their chunks as their routes show; the page shell stays as written, with no
    // preload links added to it.
    modulePreload: false,
    // Each window loads its own entry: the main window's pages and router stay out of the
    // floater, the floater's code out of the main window.
    rolldownOptions: {
      // The main window's frame navigates; the floater reaches it only through the components'
      // index, and with nothing of it run at load it stays out of the floater's chunks.
      treeshake: { moduleSideEffects: (id: string) => (FRAME.test(id) ? false : undefined) },
      input: {
        index: fileURLToPath(new URL('./index.html', import.meta.url)),
        floater: fileURLToPath(new URL('./floater.html', import.meta.url)),
      },
      // Left to itself the bundler folds the router into a chunk both windows load. React goes
      // first, so the router's chunk holds the router alone.
      output: {
        // The one style sheet both windows share keeps the name of the page it styles first.
        assetFileNames: (a) => (a.names.some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]'),
        codeSplitting: {
          groups: [
            { name: 'react', test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/, priority: 2 },
            { name: 'router', test: /node_modules[\\/]react-router[\\/]/, priority: 1 },
          ],
        },
      },
    },
  },
  test: {
    root,
    environment: 'jsdom',
    projects: [
      { extends: true, test: { name: 'web', include: TESTS, exclude: [...configDefaults.exclude, ...ZONED] } },
      // Rules that show back-end times: the same texts whatever zone the machine is in.
      ...ZONES.map((TZ) => ({ extends: true as const, test: { name: `web ${TZ}`, include: ZONED, env: { TZ } } })),
    ],
  },
});
