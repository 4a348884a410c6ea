// The build's chunks: each window runs only what its pages need. A static import across the
// route table (the floater from the main window's root, a page from the floater) would put that
// code back into every window; these read the chunk graph the build emits.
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
const FLOATER = [/web\/floater\//, /web\/dictation\//, /node_modules\/recordrtc\//];
const PAGES = [/web\/app\/placeholders\.tsx/, /web\/core\/components\/(AppLayout|Header|Sidebar)\.tsx/];

test('the page shell loads the application root and none of the pages', () => {
  const modules = loaded(entry());
  assert.ok(modules.some((m) => m.endsWith('web/main.tsx')));
  assert.ok(modules.some((m) => m.endsWith('web/app/App.tsx')));
  assert.deepEqual(matching(modules, [...SIGN_IN, ...FLOATER, ...PAGES]), []);
  const lazy = chunks.get(entry()).dynamicImports;
  for (const page of ['app/AuthPage.tsx', 'app/FloaterRoute.tsx', 'app/placeholders.tsx']) {
    assert.ok(lazy.includes(chunkOf(page)), `${page} loaded on demand`);
  }
});

test('each window runs its own pages only', () => {
  const cases = [
    // The floater window: its route and nothing of the main window's pages or the sign-in form.
    { window: 'floater', files: ['app/FloaterRoute.tsx'], has: /web\/floater\/RadiologistFloater\.tsx/, not: [...SIGN_IN, /web\/app\/placeholders\.tsx/] },
    // The main window signed in: the workspace, without the floater's code or the sign-in form.
    { window: 'main, signed in', files: ['app/placeholders.tsx'], has: /web\/core\/components\/AppLayout\.tsx/, not: [...SIGN_IN, ...FLOATER] },
    // The main window on the sign-in page: the form, without the floater's code.
    { window: 'main, signing in', files: ['app/AuthPage.tsx'], has: /web\/app\/AuthPage\.tsx/, not: FLOATER },
  ];
  for (const c of cases) {
    const modules = loaded(entry(), ...c.files.map(chunkOf));
    assert.ok(modules.some((m) => c.has.test(m)), `${c.window}: ${c.has}`);
    assert.deepEqual(matching(modules, c.not), [], c.window);
  }
});
