// The floater's copy on the real clipboard of Chromium: both forms written as one item, the
// plain-text path where the clipboard item type is missing, and the two usage events reaching
// the collector stand-in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { serveStatic, launchBrowser, until } from './harness.mjs';
import { startCollector } from '../../standin/collector/server.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const REPORT = [
  'CT Brain Plain',
  '',
  'Findings',
  'Ventricles: normal **size**',
  '<script>alert(1)</script>',
  'Site | Finding | Size',
  'Left lobe | cyst | 2 mm',
  'IMPRESSION',
  'No acute bleed',
].join('\n');

let outDir;
let site;
let browser;
let collector;

before(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'quorel-clipboard-page-'));
  await build({
    configFile: false,
    root: join(here, 'fixtures', 'clipboard'),
    logLevel: 'error',
    build: { outDir, emptyOutDir: true, minify: false, sourcemap: false },
  });
  [site, collector, browser] = await Promise.all([serveStatic(outDir), startCollector({ port: 0 }), launchBrowser()]);
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(site.url).origin });
});

after(async () => {
  await browser?.close();
  await site?.close();
  await collector?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

async function openPage() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.goto(site.url);
  await page.waitForFunction(() => window.__clipboardTest !== undefined);
  await page.bringToFront();
  await page.focus('#paste');
  return { page, errors };
}

/** Every type on the clipboard with its text. */
const readClipboard = (page) =>
  page.evaluate(async () => {
    const out = {};
    for (const item of await navigator.clipboard.read()) {
      for (const type of item.types) out[type] = await (await item.getType(type)).text();
    }
    return out;
  });

test('copy puts the HTML and the plain form on the clipboard together, and counts the edit', async () => {
  collector.received.length = 0;
  const { page, errors } = await openPage();
  const edited = `${REPORT}.`;
  const expected = await page.evaluate(
    async ({ baseline, edited, collectorUrl }) => {
      const t = window.__clipboardTest;
      const analytics = t.createAnalyticsService({ collectorUrl });
      analytics.setUserId('u-7');
      await t.copyReport(
        { reportText: edited, reportId: 31, studyName: 'CT Brain', baselineText: baseline, editCount: 1, regenerationCount: 0, userId: 'u-7' },
        { analytics, collectorUrl },
      );
      analytics.flush();
      return t.formatReportForClipboard(edited);
    },
    { baseline: REPORT, edited, collectorUrl: `http://127.0.0.1:${collector.port}` },
  );

  const clip = await readClipboard(page);
  assert.deepEqual(Object.keys(clip).sort(), ['text/html', 'text/plain']);
  assert.equal(clip['text/plain'], expected.plain);
  assert.match(expected.plain, /^CT Brain Plain\n\nFINDINGS:\nVentricles: normal size\n/);
  // The clipboard keeps the fragment as a parsed document (Chromium wraps it and adds the
  // table body); as markup it must be exactly the formatter's fragment.
  const sameMarkup = await page.evaluate(([got, want]) => {
    const body = (html) => new DOMParser().parseFromString(html, 'text/html').body.innerHTML;
    return body(got) === body(want);
  }, [clip['text/html'], expected.html]);
  assert.ok(sameMarkup, clip['text/html']);
  assert.ok(clip['text/html'].includes('&lt;script&gt;alert(1)&lt;/script&gt;'));
  assert.ok(clip['text/html'].includes('<th><strong>Site</strong></th>'));

  // Pasted into an editable area, the HTML form is the report, with the script as text.
  const pasted = await page.evaluate(async () => {
    const [item] = await navigator.clipboard.read();
    const box = document.createElement('div');
    box.innerHTML = await (await item.getType('text/html')).text();
    return { scripts: box.querySelectorAll('script').length, strong: [...box.querySelectorAll('strong')].map((s) => s.textContent) };
  });
  assert.equal(pasted.scripts, 0);
  assert.deepEqual(pasted.strong.slice(0, 3), ['CT Brain Plain', 'Findings:', 'Ventricles:']);

  const events = await until(() => {
    const edit = collector.received.find((r) => r.path === '/api/v1/events/edit');
    const batch = collector.received.find((r) => r.path === '/api/v1/events/batch');
    return edit && batch ? { edit: edit.body, batch: batch.body } : null;
  });
  assert.deepEqual({ ...events.edit, session_id: typeof events.edit.session_id }, {
    report_id: 31,
    user_id: 'u-7',
    session_id: 'string',
    study_type: 'CT Brain',
    previous_text: REPORT,
    current_text: edited,
    edit_source: 'manual',
  });
  const [copied] = events.batch.events;
  assert.equal(copied.event_type, 'report_copied');
  assert.equal(copied.report_id, 31);
  assert.equal(copied.payload.edit_count, 1);
  assert.equal(copied.payload.zero_touch, false);
  assert.ok(copied.payload.edit_ratio > 0 && copied.payload.edit_ratio < 0.01, String(copied.payload.edit_ratio));
  assert.deepEqual(errors, []);
  await page.close();
});

test('without the clipboard item type the plain text alone is written', async () => {
  const { page, errors } = await openPage();
  // Something rich on the clipboard first, so a stale HTML form would show.
  await page.evaluate(() =>
    navigator.clipboard.write([
      new ClipboardItem({ 'text/html': new Blob(['<b>old</b>'], { type: 'text/html' }), 'text/plain': new Blob(['old'], { type: 'text/plain' }) }),
    ]),
  );
  const plain = await page.evaluate(async (text) => {
    delete window.ClipboardItem;
    const t = window.__clipboardTest;
    const analytics = { reportCopied() {} };
    await t.copyReport(
      { reportText: text, reportId: 5, studyName: null, baselineText: text, editCount: 0, regenerationCount: 0, userId: 'u' },
      { analytics },
    );
    return t.formatReportForClipboard(text).plain;
  }, REPORT);
  assert.equal(typeof (await page.evaluate(() => window.ClipboardItem)), 'undefined');
  assert.deepEqual(await readClipboard(page), { 'text/plain': plain });
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), plain);
  assert.deepEqual(errors, []);
  await page.close();
});
