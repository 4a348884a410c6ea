// The built page shell and the images that ship with it: the order of the head, the one
// inline script, the files the build emits, and a load under the release policy in which
// nothing leaves 127.0.0.1.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { launch, offLoopback, serve, tempDir } from './fixtures/styles/harness.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));

const RELEASE_POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data: blob:; " +
  "media-src *; script-src 'self' 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval'; connect-src * ws: wss:; " +
  "worker-src 'self' blob: data:; object-src 'none';";

const sha256 = (bytes) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;

function png(file) {
  const b = readFileSync(file);
  assert.equal(b.subarray(1, 4).toString('ascii'), 'PNG', file);
  return { width: b.readUInt32BE(16), height: b.readUInt32BE(20), colorType: b[25] };
}

let outDir;
let html;

before(async () => {
  outDir = tempDir('quorel-styles-shell-');
  await build({
    configFile: join(repo, 'web/vite.config.ts'),
    logLevel: 'error',
    build: { outDir, emptyOutDir: true },
  });
  html = readFileSync(join(outDir, 'index.html'), 'utf8');
});

after(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

test('the page shell keeps its order: charset, icon, viewport, title, tag, bundle, sheet', () => {
  const head = html.slice(html.indexOf('<head>'), html.indexOf('</head>'));
  const order = [
    /<meta charset="UTF-8"/,
    /<link rel="icon" type="image\/svg\+xml" href="\/quorel\.svg"/,
    /<meta name="viewport" content="width=device-width, initial-scale=1\.0"/,
    /<title>Quorel<\/title>/,
    /<!--[^>]*Clarity[^>]*-->/,
    /<script type="text\/javascript">/,
    /<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/,
    /<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/,
  ];
  let at = -1;
  for (const re of order) {
    const m = re.exec(head);
    assert.ok(m, `missing ${re}`);
    assert.ok(m.index > at, `${re} out of order`);
    at = m.index;
  }
  assert.match(html, /^<!doctype html>\s*<html lang="en">/i);
  const body = html.slice(html.indexOf('<body>') + 6, html.indexOf('</body>')).trim();
  assert.equal(body, '<div id="root"></div>');

  const inline = [...html.matchAll(/<script(?![^>]*\ssrc=)[^>]*>([\s\S]*?)<\/script>/g)];
  assert.equal(inline.length, 1, 'one inline script');
  assert.match(inline[0][1], /'clarity', 'script', 'YOUR_CLARITY_PROJECT_ID'/);
});

test('the floater window\'s page shell is the main one with the floater\'s entry script', () => {
  const floater = readFileSync(join(outDir, 'floater.html'), 'utf8');
  const entry = /<script type="module" crossorigin src="\/assets\/(index|floater)-[\w-]+\.js"><\/script>/;
  assert.match(floater, /src="\/assets\/floater-[\w-]+\.js"/);
  assert.equal(floater.replace(entry, 'ENTRY'), html.replace(entry, 'ENTRY'));
});

test('the build emits the sheet, the fonts, both logos and both images', () => {
  const assets = readdirSync(join(outDir, 'assets'));
  const css = assets.filter((f) => f.endsWith('.css'));
  assert.equal(css.length, 1);
  const sheet = readFileSync(join(outDir, 'assets', css[0]), 'utf8');
  assert.doesNotMatch(sheet, /@import|url\(\s*['"]?(https?:)?\/\//, 'no remote style sheet or font');
  assert.equal((sheet.match(/@font-face/g) ?? []).length, 30);
  assert.equal((sheet.match(/url\(data:font\/woff2;base64,/g) ?? []).length, 2, 'Vietnamese 400 and 500 inline');

  const fonts = assets.filter((f) => f.endsWith('.woff2'));
  for (const f of fonts) assert.ok(sheet.includes(`/assets/${f}`), `${f} referenced`);
  assert.equal(fonts.filter((f) => f.startsWith('ibm-plex-mono-')).length, 13);
  assert.equal(fonts.filter((f) => f.startsWith('schibsted-grotesk-')).length, 2);

  assert.ok(existsSync(join(outDir, 'quorel.svg')) && existsSync(join(outDir, 'quorel-app.svg')));
  assert.deepEqual(png(join(outDir, 'assets/logo.png')), { width: 2957, height: 1164, colorType: 6 });
  assert.deepEqual(png(join(outDir, 'assets/hipaa-badge.png')), { width: 938, height: 938, colorType: 6 });
  assert.deepEqual(png(join(outDir, 'assets/hipaa-badge-48.png')), { width: 48, height: 48, colorType: 6 });
  assert.deepEqual(png(join(outDir, 'assets/hipaa-badge-96.png')), { width: 96, height: 96, colorType: 6 });
});

test('the program icons: PNG sizes, and an ICO of PNG images in the resource order', () => {
  for (const [file, size] of [
    ['32x32.png', 32],
    ['128x128.png', 128],
    ['128x128@2x.png', 256],
  ]) {
    assert.deepEqual(png(join(repo, 'icons', file)), { width: size, height: size, colorType: 6 }, file);
  }
  const ico = readFileSync(join(repo, 'icons/icon.ico'));
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2), ico.readUInt16LE(4)], [0, 1, 6]);
  const sizes = [];
  for (let i = 0; i < 6; i += 1) {
    const e = 6 + 16 * i;
    const offset = ico.readUInt32LE(e + 12);
    assert.equal(ico.readUInt16LE(e + 6), 32, 'bits per pixel');
    assert.equal(ico.subarray(offset + 1, offset + 4).toString('ascii'), 'PNG');
    sizes.push(ico.readUInt32BE(offset + 16));
  }
  assert.deepEqual(sizes, [32, 16, 24, 48, 64, 256]);
  const icns = readFileSync(join(repo, 'icons/icon.icns'));
  assert.equal(icns.subarray(0, 4).toString('ascii'), 'icns');
  assert.equal(icns.readUInt32BE(4), icns.length);
});

test('under the release policy the tag is refused and no request leaves 127.0.0.1', async () => {
  const inline = /<script(?![^>]*\ssrc=)[^>]*>([\s\S]*?)<\/script>/.exec(html)[1];
  const scripts = readdirSync(join(outDir, 'assets')).filter((f) => f.endsWith('.js'));
  const hashes = [...scripts.map((f) => sha256(readFileSync(join(outDir, 'assets', f)))), sha256(inline)];
  // What the host sends: the release policy with the script hashes appended to script-src.
  const policy = RELEASE_POLICY.replace(/script-src ([^;]*)/, (m) => `${m} ${hashes.join(' ')}`);
  const server = await serve(outDir, { 'Content-Security-Policy': policy });
  const browser = await launch();
  try {
    const { page, requests } = browser;
    await page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        window.__violations.push({ uri: e.blockedURI, directive: e.effectiveDirective }),
      );
    });
    await page.goto(`${server.origin}/floater`, { waitUntil: 'load' });
    await page.evaluate(() => document.fonts.ready);
    const state = await page.evaluate(() => ({
      queue: typeof window.clarity,
      violations: window.__violations,
      title: document.title,
      root: !!document.getElementById('root'),
    }));
    assert.equal(state.title, 'Quorel');
    assert.ok(state.root);
    assert.equal(state.queue, 'function', 'the inline tag ran (its hash is in the policy)');
    assert.ok(
      state.violations.some((v) => v.uri.includes('/tag/YOUR_CLARITY_PROJECT_ID') && v.directive === 'script-src-elem'),
      JSON.stringify(state.violations),
    );
    assert.ok(requests.some((u) => u.includes('/assets/floater-')) && requests.some((u) => u.includes('/assets/index-')));
    assert.deepEqual(offLoopback(requests), [], 'nothing reached the network off loopback');
    for (const url of offLoopback(browser.seen)) {
      assert.match(browser.failures.get(url) ?? '', /csp/i, `${url} refused by the policy`);
    }
  } finally {
    await browser.close();
    await server.close();
  }
});
