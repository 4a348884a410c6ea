// The build's chunks: the floater window runs none of the main window's pages. A static import
// of a page outside the route table would put it back into every window; these read the chunk
// graph the build emits.
import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { tempDir } from './fixtures/styles/harness.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));

let outDir;
let chunks; // file -> { modules, imports, dynamicImports, isEntry }
let manifest;

before(async () => {
  outDir = tempDir('quorel-app-chunks-');
  chunks = new Map();
  await build({
    configFile: join(repo, 'web/vite.config.ts'),
    logLevel: 'error',
    build: { outDir, emptyOutDir: true },
    plugins: [
      {
        name: 'read-chunks',
        generateBundle(_options, bundle) {
          for (const c of Object.values(bundle)) {
            if (c.type !== 'chunk') continue;
            chunks.set(c.fileName, {
              modules: Object.keys(c.modules).map((id) => id.replace(repo, '')),
              imports: c.imports,
              dynamicImports: c.dynamicImports,
              isEntry: c.isEntry,
            });
          }
        },
      },
    ],
  });
  manifest = JSON.parse(readFileSync(join(outDir, '.vite/manifest.json'), 'utf8'));
});

after(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

// What a window has run once these chunks are loaded: each with its static imports.
function loaded(...files) {
  const seen = new Set();
  const walk = (f) => {
    if (seen.has(f)) return;
    seen.add(f);
    for (const i of chunks.get(f).imports) walk(i);
  };
  files.forEach(walk);
  return [...seen].flatMap((f) => chunks.get(f).modules);
}

const chunkOf = (source) => {
  const entry = manifest[source];
  assert.ok(entry?.isDynamicEntry, `${source} is a chunk of its own`);
  return entry.file;
};

const entry = () => [...chunks].find(([, c]) => c.isEntry)[0];
const matching = (modules, patterns) => modules.filter((m) => patterns.some((p) => p.test(m)));

const SIGN_IN = [/web\/app\/AuthPage\.tsx/, /node_modules\/(zod|react-hook-form|@hookform)\//];
const PAGES = [/web\/workspace\//, /web\/qc\/(pages\/|QcReviewPage\.tsx)/, /web\/insights\//];

test('the page shell loads the root and the floater route, none of the main window\'s pages', () => {
  const modules = loaded(entry());
  assert.ok(modules.some((m) => m.endsWith('web/main.tsx')));
  assert.ok(modules.some((m) => m.endsWith('web/app/App.tsx')));
  assert.ok(modules.some((m) => m.endsWith('web/floater/RadiologistFloater.tsx')));
  assert.deepEqual(matching(modules, [...SIGN_IN, ...PAGES]), []);
  const lazy = chunks.get(entry()).dynamicImports;
  for (const page of ['app/AuthPage.tsx', 'workspace/MainWorkspace.tsx']) {
    assert.ok(lazy.includes(chunkOf(page)), `${page} loaded on demand`);
  }
});

test('each page loads only its own chunk', () => {
  const cases = [
    // The main window signed in: the workspace, without the sign-in form.
    { window: 'main, signed in', files: ['workspace/MainWorkspace.tsx'], has: /web\/core\/components\/AppLayout\.tsx/, not: SIGN_IN },
    // The main window on the sign-in page: the form, without the workspace's frame.
    { window: 'main, signing in', files: ['app/AuthPage.tsx'], has: /web\/app\/AuthPage\.tsx/, not: PAGES },
  ];
  for (const c of cases) {
    const modules = loaded(entry(), ...c.files.map(chunkOf));
    assert.ok(modules.some((m) => c.has.test(m)), `${c.window}: ${c.has}`);
    assert.deepEqual(matching(modules, c.not), [], c.window);
  }
});
