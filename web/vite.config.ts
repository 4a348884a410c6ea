import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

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
    include: ['**/*.test.ts', '**/*.test.tsx'],
  },
});
