import { configDefaults, defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));
const TESTS = ['**/*.test.ts', '**/*.test.tsx'];
const ZONED = ['insights/rules/**/*.test.ts'];
const ZONES = ['UTC', 'Asia/Kolkata', 'America/New_York'];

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
