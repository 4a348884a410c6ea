// Shared set-up of the browser tests: stand-ins on free ports, the test page built once with
// vite and served from loopback, and Debian's Chromium through playwright-core.
import http from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, normalize, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { launchStandins } from '../../standin/launch.mjs';
import { CHROMIUM_ARGS, CHROMIUM_PATH } from '../../script/chromium.mjs';
import { installFakeHost } from '../fakehost/index.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export { installFakeHost };

export async function buildTestPage(root = join(here, 'fixtures')) {
  const outDir = mkdtempSync(join(tmpdir(), 'quorel-test-page-'));
  await build({
    configFile: false,
    root,
    logLevel: 'error',
    build: { outDir, emptyOutDir: true, minify: false, sourcemap: false },
  });
  return outDir;
}

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.woff2': 'font/woff2',
};

// Serves `dir` on loopback; `handle(req, res, url)` answers first where it returns true.
export async function serveStatic(dir, { host = '127.0.0.1', handle } = {}) {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    if (handle && (await handle(req, res, url))) return;
    const rel = normalize(url.pathname === '/' ? '/index.html' : url.pathname).replace(/^(\.\.[/\\])+/, '');
    const file = join(dir, rel);
    if (!file.startsWith(dir) || !existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, host, r));
  return {
    url: `http://${host}:${server.address().port}/`,
    close: () => new Promise((r) => { server.close(() => r()); server.closeAllConnections(); }),
  };
}

export async function launchBrowser(extraArgs = []) {
  const userDataDir = mkdtempSync(join(tmpdir(), 'quorel-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

export async function openTestPage(context, url, { fakeHost = false, clock = false } = {}) {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  if (fakeHost) await installFakeHost(page);
  if (clock) await page.clock.install();
  await page.goto(url);
  await page.waitForFunction(() => window.__quorelTest !== undefined);
  return page;
}

/**
 * Everything a browser test file needs (`fixture`: the page's folder; `backend`, `identity`: the
 * stand-ins' URLs); call `stop()` in `after`.
 */
export async function setUp({ standins = {}, chromiumArgs = [], fixture } = {}) {
  const [s, pageDir] = await Promise.all([
    launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0, ...standins }),
    buildTestPage(fixture),
  ]);
  const site = await serveStatic(pageDir);
  const browser = await launchBrowser(chromiumArgs);
  return {
    standins: s,
    backend: s.urls.backend,
    identity: s.urls.identity,
    site,
    browser,
    newPage: (opts) => openTestPage(browser.context, site.url, opts),
    async stop() {
      await browser.close();
      await site.close();
      await s.stop();
      rmSync(pageDir, { recursive: true, force: true });
    },
  };
}

// ---- stand-in helpers -----------------------------------------------------------------------

export const control = async (baseUrl, path, body) => {
  const origin = new URL(baseUrl).origin;
  const r = await fetch(origin + path, body === undefined ? {} : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  return r.json();
};

export async function idTokenFor(identityUrl, email, password) {
  const r = await fetch(`${identityUrl}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password, returnSecureToken: true }),
  });
  return (await r.json()).idToken;
}

/**
 * Holds the page clock `aheadMs` past the page's own time. A loaded machine can move the page's
 * clock past any time read before the call, so a pause in the past is tried again from later.
 */
export async function pauseSoon(page, aheadMs = 200) {
  for (;;) {
    const at = (await page.evaluate(() => Date.now())) + aheadMs;
    try {
      await page.clock.pauseAt(at);
      return at;
    } catch (err) {
      if (!/fast-forward to the past/.test(err.message)) throw err;
    }
  }
}

export async function until(check, { timeoutMs = 5000, stepMs = 25 } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, stepMs));
  }
}
