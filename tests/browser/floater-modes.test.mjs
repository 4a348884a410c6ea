// The floater's modes in Chromium with the fake host: transitions and their host commands, the
// report-mode lock, the dock's size and clamp, window and panel dragging, the bubble's height.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { serveStatic, launchBrowser, installFakeHost, until, pauseSoon } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let outDir, site, browser;

before(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'quorel-floater-page-'));
  await build({ configFile: false, root: join(here, 'fixtures', 'floater', 'page'), logLevel: 'error', build: { outDir, emptyOutDir: true, minify: false } });
  [site, browser] = await Promise.all([serveStatic(outDir), launchBrowser()]);
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

async function openFloater({ width = 420, height = 160, script = {} } = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.setViewportSize({ width, height });
  await installFakeHost(page);
  await page.clock.install();
  await page.goto(site.url);
  await page.waitForFunction(() => window.__quorelTest !== undefined && document.querySelector('.collapsed-pill'));
  // Page time moves only when a test moves it, so a loaded machine cannot run an animation out.
  await pauseSoon(page, 1000);
  await page.evaluate((s) => window.__fakeHost.setScript(s), script);
  return { page, errors };
}

const state = (page) => page.evaluate(() => window.__quorelTest.state());
const mode = async (page) => (await state(page)).mode;
const seed = (page, patch) => page.evaluate((p) => window.__quorelTest.set(p), patch);
/** The window commands the page sent, without bookkeeping calls. */
const commands = (page) =>
  page.evaluate(() => window.__fakeHost.state.commands.filter((c) => !c.cmd.startsWith('event.') && c.cmd !== 'log_to_terminal').map((c) => [c.cmd, c.args]));
const clearCommands = (page) => page.evaluate(() => (window.__fakeHost.state.commands.length = 0));
const waitMode = (page, want) => until(async () => (await mode(page)) === want);

test('Escape in each mode: nothing when collapsed, collapse when expanded, minimise (after the lock) in report mode', async () => {
  const { page } = await openFloater();
  await page.keyboard.press('Escape');
  assert.equal(await mode(page), 'collapsed');
  assert.deepEqual(await commands(page), []);

  await page.click('.collapsed-pill');
  await waitMode(page, 'expanded');
  assert.equal((await state(page)).animation, 'expand-from-collapsed');
  await page.clock.runFor(400);
  assert.equal((await state(page)).animation, null);
  assert.deepEqual((await commands(page)).filter((c) => c[0] !== 'resize_floater_to_content'), [['toggle_floater', { expanded: true }]]);

  await clearCommands(page);
  await page.keyboard.press('Escape');
  await waitMode(page, 'collapsed');
  assert.deepEqual(await commands(page), [['toggle_floater', { expanded: false }]]);

  // A report exists: the pill reopens it in report mode.
  await seed(page, { currentReport: { report_id: 4 }, reportText: 'FINDINGS:\nNormal.' });
  await clearCommands(page);
  await page.click('.collapsed-pill');
  await waitMode(page, 'report');
  assert.deepEqual(await commands(page), [['set_floater_report_mode', { enabled: true }]]);
  await page.keyboard.press('Escape'); // still entering: ignored
  await page.clock.runFor(300);
  assert.equal((await state(page)).animation, 'panel-enter');
  await page.clock.runFor(200);
  await page.keyboard.press('Escape');
  assert.equal((await state(page)).animation, 'panel-exit');
  await page.keyboard.press('Escape'); // a second minimise within 250 ms runs once
  await page.clock.runFor(260);
  await waitMode(page, 'collapsed');
  assert.deepEqual((await commands(page)).slice(1), [['toggle_floater', { expanded: false }]]);
  await page.close();
});

test('a 400 px report window gives a 368 px panel, docked 8 px from the edges and draggable', async () => {
  const { page } = await openFloater({ width: 400, height: 900 });
  await seed(page, { currentReport: { report_id: 4 }, reportText: 'x' });
  await page.click('.collapsed-pill');
  await waitMode(page, 'report');
  await page.clock.runFor(450); // measured without the entry animation's scaling
  const panel = await page.locator('.report-mode-panel').boundingBox();
  assert.equal(panel.width, 368);
  // The floater's centre (306.5, 160) is clamped: half extents 192 x (560 + 62) / 2 + 8.
  assert.deepEqual((await state(page)).anchor, { centerX: 306.5, centerY: 160 });
  const dock = await page.locator('.report-dock').boundingBox();
  assert.equal(dock.x + dock.width / 2, 208);
  assert.equal(dock.y + dock.height / 2, 319);

  // Dragging by the empty panel moves the anchor and stops 8 px from the edge.
  await page.mouse.move(dock.x + 40, dock.y + 30);
  await page.mouse.down();
  await page.mouse.move(dock.x - 300, dock.y + 2000, { steps: 4 });
  await page.mouse.up();
  const moved = await page.locator('.report-mode-panel').boundingBox();
  assert.equal(moved.x, 8);
  assert.deepEqual((await state(page)).anchor, { centerX: 192, centerY: 900 - 319 });
  const after = await page.locator('.report-dock').boundingBox();
  assert.equal(after.height, 622);
  assert.equal(after.y + after.height, 900 - 8);
  await page.close();
});

test('a 5 px move after pressing the pill is a click; 6 px starts a window drag and the click is ignored', async () => {
  for (const [dx, dragged] of [[5, false], [6, true]]) {
    const { page } = await openFloater();
    const box = await page.locator('.collapsed-pill').boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx, y);
    await page.mouse.up();
    await page.clock.runFor(50);
    const cmds = await commands(page);
    if (dragged) {
      assert.deepEqual(cmds, [['window.start_dragging', {}]]);
      assert.equal(await mode(page), 'collapsed');
    } else {
      assert.deepEqual(cmds, [['toggle_floater', { expanded: true }]]);
      assert.equal(await mode(page), 'expanded');
    }
    await page.close();
  }
});

test('the bubble asks for (scroll height + 122) x ratio after 300 ms quiet, and not for growth under 8 px', async () => {
  const { page } = await openFloater({ width: 420, height: 600 });
  await page.click('.collapsed-pill');
  await waitMode(page, 'expanded');
  const resizes = async () => (await commands(page)).filter((c) => c[0] === 'resize_floater_to_content').map((c) => c[1].height);
  await page.clock.runFor(300);
  const body = page.locator('.quor-bubble-body');
  const first = (await body.evaluate((el) => el.scrollHeight)) + 122;
  assert.deepEqual(await resizes(), [first]);

  // Typing restarts the wait; text on the same line changes nothing.
  await seed(page, { transcript: 'two' });
  await page.clock.runFor(200);
  await seed(page, { transcript: 'two point' });
  await page.clock.runFor(299);
  assert.deepEqual(await resizes(), [first]);
  await page.clock.runFor(1);
  assert.deepEqual(await resizes(), [first]);

  // 5 px more content: still no resize; 8 px: one.
  const pad = await body.evaluate((el) => parseFloat(getComputedStyle(el).paddingBottom));
  await body.evaluate((el, p) => (el.style.paddingBottom = `${p + 5}px`), pad);
  await seed(page, { transcript: 'two point five' });
  await page.clock.runFor(300);
  assert.deepEqual(await resizes(), [first]);
  await body.evaluate((el, p) => (el.style.paddingBottom = `${p + 8}px`), pad);
  await seed(page, { transcript: 'two point five mm' });
  await page.clock.runFor(300);
  assert.deepEqual(await resizes(), [first, first + 8]);
  await page.close();
});

test('a refused set_floater_report_mode leaves the mode and frees the lock', async () => {
  const { page, errors } = await openFloater({ width: 420, height: 600, script: { set_floater_report_mode: { __error: 'Failed to read monitor' } } });
  await page.click('.collapsed-pill');
  await waitMode(page, 'expanded');
  await seed(page, { currentReport: { report_id: 9 }, reportText: 'x', transcript: 'two point five mm' });
  await page.getByRole('button', { name: 'Open report' }).click();
  await until(() => errors.some((e) => e.includes('Failed to read monitor')));
  assert.equal(await mode(page), 'expanded');
  await page.evaluate(() => window.__fakeHost.setScript({ set_floater_report_mode: null }));
  await page.getByRole('button', { name: 'Open report' }).click();
  await waitMode(page, 'report');
  await page.close();
});

test('host events: "floater-set-expanded" and "-collapsed" only switch; "floater-minimize-report-mode" minimises', async () => {
  const { page } = await openFloater();
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-set-expanded'));
  await waitMode(page, 'expanded');
  await page.clock.runFor(100);
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-set-expanded'));
  assert.equal((await state(page)).animation, 'expand-from-collapsed');
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-set-collapsed'));
  await waitMode(page, 'collapsed');
  // The bubble's own height requests may fall in; nothing else goes back to the host.
  assert.deepEqual((await commands(page)).filter((c) => c[0] !== 'resize_floater_to_content'), []);

  await seed(page, { currentReport: { report_id: 2 }, reportText: 'x' });
  await page.click('.collapsed-pill');
  await waitMode(page, 'report');
  await page.clock.runFor(450);
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-minimize-report-mode'));
  await page.clock.runFor(250);
  await waitMode(page, 'collapsed');
  assert.deepEqual((await commands(page)).map((c) => c[0]), ['set_floater_report_mode', 'toggle_floater']);
  await page.close();
});

test('typing in the bubble fills the transcript; Generate (window side) enters report mode; a press on the backdrop minimises', async () => {
  const { page } = await openFloater({ width: 420, height: 700 });
  await page.click('.collapsed-pill');
  await waitMode(page, 'expanded');
  const generate = page.locator('.quor-pill-generate');
  assert.equal(await generate.isDisabled(), true);
  await page.click('.quor-bubble-body');
  await page.keyboard.type('two point five mm');
  assert.equal((await state(page)).transcript, 'two point five mm');
  assert.equal(await generate.getAttribute('title'), 'Generate report');
  await page.locator('.quor-bubble-body').blur();
  assert.deepEqual(await page.locator('.quor-bubble-body .quor-tok-num').allTextContents(), ['two', 'point', 'five', 'mm']);
  await clearCommands(page);
  await generate.click();
  await waitMode(page, 'report');
  assert.deepEqual(await commands(page), [['set_floater_report_mode', { enabled: true }]]);
  await page.clock.runFor(450);
  // A press inside the dock is not on the backdrop; one beside it is.
  const dock = await page.locator('.report-dock').boundingBox();
  await page.mouse.click(dock.x + dock.width / 2, dock.y + 20);
  await page.clock.runFor(300);
  assert.equal(await mode(page), 'report');
  await page.mouse.click(2, 2);
  await page.clock.runFor(250);
  await waitMode(page, 'collapsed');
  await page.close();
});

// Every animation the page runs, with whether its element can be seen: not hidden by
// `visibility` and the topmost element at its centre, whatever takes pointer events.
const runningAnimations = (page) =>
  page.evaluate(() => {
    const probe = document.createElement('style');
    probe.textContent = '* { pointer-events: auto !important; }';
    document.head.append(probe);
    try {
      return document.getAnimations().filter((a) => a.playState === 'running').map((a) => {
        const el = a.effect.target;
        const r = el.getBoundingClientRect();
        const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        const seen = el.checkVisibility({ visibilityProperty: true }) && top !== null && (el === top || el.contains(top));
        return { name: a.animationName ?? a.transitionProperty, on: el.parentElement.className || el.className, seen };
      });
    } finally {
      probe.remove();
    }
  });

test('report mode runs no animation that cannot be seen: none while the window changes, then the entrance and the pill\'s stage', async () => {
  const { page } = await openFloater({ width: 1000, height: 900 });
  await page.evaluate(() => window.__fakeHost.setScript({ set_floater_report_mode: () => new Promise((r) => (window.__reportModeDone = r)) }));
  // Generating: the pill's three dots pulse.
  await seed(page, { currentReport: { report_id: 4 }, reportText: '', generating: true, stageLabel: 'Generating observations' });
  const pillDots = await runningAnimations(page);
  assert.deepEqual(pillDots.map((a) => [a.name, a.seen]), Array(3).fill(['quorThinkDot', true]));

  await page.click('.collapsed-pill');
  await until(() => page.evaluate(() => window.__reportModeDone !== undefined));
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.quor-think-dots > *')).visibility), 'hidden');
  assert.deepEqual(await runningAnimations(page), [], 'the hidden pill stands still');

  await page.evaluate(() => window.__reportModeDone(null));
  await waitMode(page, 'report');
  // The entrance runs on the clock of the frames, not the page's: look at its style, not its progress.
  const entrance = await page.evaluate(() => {
    const s = getComputedStyle(document.querySelector('.report-mode-frame'));
    return [s.animationName, s.animationPlayState];
  });
  assert.deepEqual(entrance, ['panelExpand', 'running']);
  const entering = await runningAnimations(page);
  assert.ok(entering.length >= 4 && entering.every((a) => a.seen), JSON.stringify(entering));
  await page.clock.runFor(450);
  assert.equal((await state(page)).animation, null);
  const shown = await runningAnimations(page);
  assert.deepEqual(
    shown.map((a) => [a.name, a.on, a.seen]).sort(),
    [['quorShimmerMove', 'quor-pill-status', true], ...Array(3).fill(['quorThinkDot', 'quor-think-dots', true])],
  );
  // Generating ends: the pill's buttons, and nothing moves.
  await seed(page, { generating: false });
  assert.deepEqual(await runningAnimations(page), []);
  await page.close();
});
