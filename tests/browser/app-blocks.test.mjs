// Toasts and confirmations in Chromium: how long each kind stays, the default titles, text
// that stays text, and a confirmation replaced by a newer one.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { launchBrowser, serveStatic } from './harness.mjs';

const root = fileURLToPath(new URL('./fixtures/app/blocks/', import.meta.url));
let outDir;
let site;
let browser;

before(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'quorel-blocks-'));
  await build({ configFile: false, root, plugins: [react()], logLevel: 'error', build: { outDir, emptyOutDir: true } });
  site = await serveStatic(outDir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

async function open(context = browser.context) {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await page.goto(site.url);
  await page.waitForFunction(() => window.__blocks !== undefined);
  return page;
}

const toasts = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.toast-notification')].map((t) => ({
      kind: t.getAttribute('data-kind'),
      text: t.innerText,
      leaving: t.classList.contains('toast-exit'),
    })),
  );

test('a toast shows markup as text and closes at once from its button', async () => {
  const page = await open();
  await page.evaluate(() => window.__blocks.notify.showError('<b id="injected">bold</b>', { title: 'Custom' }));
  await page.getByRole('alert').waitFor();
  assert.equal(await page.locator('#injected').count(), 0);
  assert.match(await page.getByRole('alert').innerText(), /Custom\s+<b id="injected">bold<\/b>/);
  await page.getByRole('button', { name: 'Close' }).click();
  await page.waitForFunction(() => !document.querySelector('.toast-notification.toast-enter'));
  await page.close();
});

test('a confirmation that replaces an open one answers the first false', async () => {
  const page = await open();
  await page.evaluate(() => {
    window.__answers = {};
    window.__blocks.confirms.confirmDeleteReport().then((v) => (window.__answers.first = v));
  });
  await page.getByText('Delete report?').waitFor();
  await page.getByText('This will permanently delete the report and all versions.').waitFor();
  await page.evaluate(() => {
    window.__blocks.confirms.confirm('Go on?').then((v) => (window.__answers.second = v));
  });
  await page.waitForFunction(() => 'first' in window.__answers);
  assert.equal(await page.evaluate(() => window.__answers.first), false);
  assert.equal(await page.getByText('Delete report?').count(), 0);
  await page.getByText('Go on?').waitFor();
  await page.getByRole('button', { name: 'Confirm', exact: true }).click();
  await page.waitForFunction(() => 'second' in window.__answers);
  assert.deepEqual(await page.evaluate(() => window.__answers), { first: false, second: true });

  // The backdrop cancels; absent texts read "Confirm" and "Cancel".
  await page.evaluate(() => {
    window.__blocks.showConfirm({ title: 'Plain' }).then((v) => (window.__answers.third = v));
  });
  await page.getByRole('button', { name: 'Cancel' }).waitFor();
  // The fixture carries no style sheet, so the backdrop has no size; a click event stands in.
  await page.getByTestId('confirm-backdrop').dispatchEvent('click');
  await page.waitForFunction(() => 'third' in window.__answers);
  assert.equal(await page.evaluate(() => window.__answers.third), false);
  await page.close();
});

test('each kind stays its time, with its default title', async (t) => {
  // The page clock belongs to the whole browser context: this test has a browser of its own.
  const clocked = await launchBrowser();
  t.after(() => clocked.close());
  // A fixed start and a pause an hour later: however slow the load, the pause is in the future.
  const start = new Date('2026-03-02T08:00:00Z').getTime();
  await clocked.context.clock.install({ time: start });
  const page = await open(clocked.context);
  await page.clock.pauseAt(start + 3_600_000);
  await page.evaluate(() => {
    const { notify, message } = window.__blocks;
    notify.showSuccess('saved');
    notify.showInfo('fyi');
    notify.showWarning('careful');
    notify.showError('broke');
    message('odd kind', { kind: 'oops' });
  });
  const shown = async () => (await toasts(page)).filter((t) => !t.leaving).map((t) => t.kind);
  const wait = async (pred) => {
    for (let i = 0; i < 100; i++) {
      if (pred(await shown())) return;
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  await wait((k) => k.length === 5);
  const all = await toasts(page);
  assert.deepEqual(all.map((t) => t.kind).sort(), ['error', 'info', 'info', 'success', 'warning']);
  const byKind = Object.fromEntries(all.map((t) => [t.kind, t.text]));
  assert.match(byKind.success, /^Success\s+saved/);
  assert.match(byKind.error, /^Error\s+broke/);
  assert.match(byKind.warning, /^Warning\s+careful/);
  assert.ok(all.filter((t) => t.kind === 'info').every((t) => !/Success|Error|Warning/.test(t.text)), 'info has no title');

  const schedule = [
    [3900, ['error', 'info', 'info', 'success', 'warning']],
    [200, ['error', 'warning']],
    [800, ['error', 'warning']],
    [200, ['error']],
    [800, ['error']],
    [200, []],
  ];
  for (const [ms, kinds] of schedule) {
    await page.clock.fastForward(ms);
    await wait((k) => k.length === kinds.length);
    assert.deepEqual((await shown()).sort(), kinds, `after +${ms} ms`);
  }
  await page.close();
});
