// The build's chunks: each window loads its own entry. The floater window runs none of the main
// window's pages, router or sign-in form, the main window none of the floater. A static import
// of a page outside the route table, or of the floater from the main window's start-up, would put
// it back into the other window; these read the chunk graph the build emits.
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

const entry = (page) => manifest[page].file;
const matching = (modules, patterns) => modules.filter((m) => patterns.some((p) => p.test(m)));

const SIGN_IN = [/web\/app\/AuthPage\.tsx/, /node_modules\/(zod|react-hook-form|@hookform)\//];
const PAGES = [/web\/workspace\//, /web\/qc\/(pages\/|QcReviewPage\.tsx)/, /web\/insights\//];
const ROUTER = [/node_modules\/react-router\//, /web\/app\/(routes|App|guards)\.tsx/];
const FLOATER = [/web\/floater\//, /web\/qc\/floater\//, /web\/app\/FloaterRoute\.tsx/];

test('each window\'s page shell loads its own entry: the floater none of the main window\'s code, the main window none of the floater', () => {
  const main = loaded(entry('index.html'));
  assert.ok(main.some((m) => m.endsWith('web/main.tsx')));
  assert.ok(main.some((m) => m.endsWith('web/app/App.tsx')));
  assert.deepEqual(matching(main, [...SIGN_IN, ...PAGES, ...FLOATER]), []);
  const lazy = chunks.get(entry('index.html')).dynamicImports;
  for (const page of ['app/AuthPage.tsx', 'workspace/MainWorkspace.tsx']) {
    assert.ok(lazy.includes(chunkOf(page)), `${page} loaded on demand`);
  }

  const floater = loaded(entry('floater.html'));
  for (const m of ['web/floaterMain.tsx', 'web/floater/RadiologistFloater.tsx', 'web/qc/floater/QcFloater.tsx', 'web/app/windowStart.ts']) {
    assert.ok(floater.some((f) => f.endsWith(m)), m);
  }
  assert.deepEqual(matching(floater, [...SIGN_IN, ...PAGES, ...ROUTER]), []);
  // Both windows start the same way: the identity client and the stores run in each.
  for (const m of ['web/core/auth/identity.ts', 'web/core/stores/authStore.ts']) {
    assert.ok(main.some((f) => f.endsWith(m)) && floater.some((f) => f.endsWith(m)), m);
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
    const modules = loaded(entry('index.html'), ...c.files.map(chunkOf));
    assert.ok(modules.some((m) => c.has.test(m)), `${c.window}: ${c.has}`);
    assert.deepEqual(matching(modules, c.not), [], c.window);
  }
});
