// The validation cards and the regeneration flows in Chromium: the report panel's pieces with
// the real styles, the fake host relaying the back-end stand-in's streams, the validator and
// collector stand-ins, and the page clock for the 450 ms card close and the 10 s settle.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setUp, installFakeHost, idTokenFor, until, pauseSoon } from './harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let env, site, browser, standins, token;

before(async () => {
  env = await setUp({ fixture: join(here, 'fixtures', 'regeneration') });
  ({ site, browser, standins } = env);
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  token = await idTokenFor(standins.urls.identity, rad.email, rad.password);
});

after(() => env?.stop());

const backendOrigin = () => new URL(standins.urls.backend).origin;
const basePath = () => new URL(standins.urls.backend).pathname;
const post = (origin, path, body) =>
  fetch(origin + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.json());
// The page's own requests, without the browser's preflights.
const backendLog = async () => (await (await fetch(`${backendOrigin()}/__control/log`)).json()).entries.filter((e) => e.method !== 'OPTIONS');
const collected = async () => (await (await fetch(`${standins.urls.collector}/__control/events`)).json()).received;

async function storeReport(text, { templateId = 1, transcript = 'ct brain plain headache' } = {}) {
  const r = await fetch(`${standins.urls.backend}/api/v2/reports`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ title: 'CT Brain Plain', transcript, restructure_report: text, template_id: templateId }),
  });
  return (await r.json()).report_id;
}

const TEMPLATES = [
  { id: 1, name: 'CT Brain Standard' },
  { id: 2, name: 'CT Head Trauma' },
];

/** A page on a paused clock with a stored report loaded, as a finished generation leaves it. */
async function openReport(text, { side = 'left', validate = true } = {}) {
  await post(backendOrigin(), '/__control/reset', {});
  await post(standins.urls.collector, '/__control/reset', {});
  const id = await storeReport(text);
  const page = await browser.context.newPage();
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await installFakeHost(page);
  await page.clock.install();
  const q = new URLSearchParams({ api: standins.urls.backend, token, collector: standins.urls.collector, side });
  await page.goto(`${site.url}?${q}`);
  await page.waitForFunction(() => window.__quorelTest !== undefined);
  await pauseSoon(page, 1000);
  await page.evaluate(([rid, t]) => window.__quorelTest.load(rid, t), [id, TEMPLATES]);
  if (validate) await page.evaluate((rid) => window.__quorelTest.validate(rid), id);
  return { page, logs, id };
}

const box = (page, selector) => page.locator(selector).first().boundingBox();
const state = (page) => page.evaluate(() => window.__quorelTest.state());
const view = (page) => page.evaluate(() => window.__quorelTest.view());
const pageLogs = (page) => page.evaluate(() => window.__quorelTest.logs);

const FLAGGED = [
  'CT ABDOMEN',
  '',
  'FINDINGS:',
  'A cyst in the right kidney.',
  'Liver is normal.',
  '',
  'IMPRESSION:',
  'Cyst in the left kidney.',
].join('\n');

test('cards: beside the marked line with "2 suggestions", the detail beside the list, closed 450 ms after leaving and at once on scroll', async () => {
  const { page } = await openReport(FLAGGED);
  const line = page.locator('.report-body-line', { hasText: 'A cyst in the right kidney.' });
  await until(async () => (await line.getAttribute('class'))?.includes('report-flag-orange'));
  // Missing size (orange) and the Bosniak standard (yellow) on one line; the clash (red) on the impression.
  assert.equal((await line.getAttribute('data-flag-id')).split(',').length, 2);
  assert.match(await page.locator('.report-body-line', { hasText: 'Cyst in the left kidney.' }).getAttribute('class'), /report-flag-red/);

  const lineBox = await line.boundingBox();
  const panelBox = await box(page, '.report-mode-panel');
  await page.mouse.move(lineBox.x + 20, lineBox.y + lineBox.height / 2);
  const pop = page.locator('.report-flag-pop');
  await pop.waitFor();
  assert.equal(await pop.getAttribute('class'), 'report-flag-pop report-flag-orange rfp-right');
  assert.equal(await page.locator('.rfp-count').textContent(), '2 suggestions');
  assert.deepEqual(await page.locator('.rfp-title-text').allTextContents(), ['Missing Descriptor', 'Standards Compliance']);
  // Placed by its style (the paused clock holds the cards' entry animation at its start).
  const placed = (loc) => loc.evaluate((el) => ({ left: parseFloat(el.style.left), top: parseFloat(el.style.top), width: parseFloat(el.style.width) }));
  const popAt = await placed(pop);
  assert.equal(Math.round(popAt.left), Math.round(panelBox.x + panelBox.width + 12));
  assert.equal(Math.round(popAt.top), Math.round(lineBox.y));
  assert.equal(popAt.width, 300);

  const entry = page.locator('.rfp-item').nth(1);
  const entryBox = await entry.boundingBox();
  await page.mouse.move(entryBox.x + 30, entryBox.y + 10);
  const detail = page.locator('.report-flag-detail');
  await detail.waitFor();
  assert.equal(await page.locator('.rfp-detail-title').textContent(), 'Standards Compliance');
  assert.match(await page.locator('.rfp-detail-body').textContent(), /^Applicable Standard: Bosniak classification/);
  assert.match(await entry.getAttribute('class'), /active/);
  const detailAt = await placed(detail);
  assert.equal(Math.round(detailAt.left), Math.round(popAt.left + 310));
  assert.equal(detailAt.width, 330);

  // Out of the cards and the body: 450 ms later both close.
  await page.mouse.move(5, 700);
  await page.clock.runFor(449);
  assert.equal(await pop.count(), 1);
  await page.clock.runFor(1);
  assert.equal(await pop.count(), 0);
  assert.equal(await detail.count(), 0);

  await page.mouse.move(lineBox.x + 20, lineBox.y + lineBox.height / 2);
  await pop.waitFor();
  await page.evaluate(() => document.dispatchEvent(new Event('scroll')));
  await until(async () => (await pop.count()) === 0);
  await page.close();
});

test('cards: the list goes left of the panel when the right has no room', async () => {
  const { page } = await openReport(FLAGGED, { side: 'right' });
  const line = page.locator('.report-body-line', { hasText: 'Cyst in the left kidney.' });
  await until(async () => (await line.getAttribute('class'))?.includes('report-flag-red'));
  const lineBox = await line.boundingBox();
  const panelBox = await box(page, '.report-mode-panel');
  await page.mouse.move(lineBox.x + 20, lineBox.y + lineBox.height / 2);
  const pop = page.locator('.report-flag-pop');
  await pop.waitFor();
  assert.equal(await pop.getAttribute('class'), 'report-flag-pop report-flag-red rfp-left');
  assert.equal(await page.locator('.rfp-count').count(), 0);
  assert.equal(Math.round(await pop.evaluate((el) => parseFloat(el.style.left))), Math.round(panelBox.x - 12 - 300));
  await page.close();
});

test('a validator failure leaves the report without marks and without a message', async () => {
  await post(backendOrigin(), '/__control/reset', {});
  const { page, logs } = await openReport(FLAGGED, { validate: false });
  await post(backendOrigin(), '/__control/fault', { method: 'POST', path: `${basePath()}/api/v3/validator/validate-report`, status: 500, body: { detail: 'Validator down' } });
  await page.evaluate(() => window.__quorelTest.validate(window.__quorelTest.state().currentReport.report_id));
  await until(() => logs.some((l) => l.startsWith('Validation failed:')));
  assert.equal(await page.locator('.report-flag-line').count(), 0);
  assert.equal(await page.locator('[role="alert"], .toast-notification').count(), 0);
  await page.close();
});

const PIPELINE = [
  'CT BRAIN PLAIN',
  '',
  'HISTORY:',
  'Headache.',
  '',
  'OBSERVATIONS:',
  'Ventricles are normal in size.',
  'No midline shift.',
  '',
  'IMPRESSION:',
  'No acute intracranial abnormality.',
  '',
  'ADVICE:',
  'Clinical correlation.',
].join('\n');
const ADDED = 'A 5 mm cyst in the left kidney.';
const REMOVED = 'No acute intracranial abnormality.';

async function instruct(page, instruction) {
  await page.evaluate((i) => window.__quorelTest.set({ transcript: `${window.__quorelTest.state().reportSourceText}; ${i}` }), instruction);
  await page.getByRole('button', { name: 'Update report' }).click();
}

test('surgical run: the removed and added lines are marked for 10 s, on screen only; Copy carries no removed line; the collector hears "report_edited"', async () => {
  const { page, id } = await openReport(PIPELINE, { validate: false });
  await instruct(page, 'add a 5 mm cyst in the left kidney');
  await until(async () => (await view(page)).removedLines.length > 0);
  assert.deepEqual(await page.locator('.removed-line').allTextContents(), [REMOVED]);
  assert.deepEqual(await page.locator('.changed-line').allTextContents(), [ADDED, ADDED]);
  // The removed line stands above the new one in IMPRESSION.
  const impression = await page.locator('.styled-report-content > div').allTextContents();
  assert.ok(impression.indexOf(REMOVED) < impression.lastIndexOf(ADDED));

  const s = await state(page);
  assert.ok(!s.reportText.includes(REMOVED));
  assert.ok(s.reportText.includes(ADDED));
  assert.equal(s.generating, false);
  await page.evaluate(() => window.__quorelTest.copy());
  const copied = await page.evaluate(() => window.__quorelTest.clipboard.at(-1));
  assert.ok(copied.includes(ADDED) && !copied.includes(REMOVED), copied);

  const stored = await (await fetch(`${standins.urls.backend}/api/v2/reports/${id}`, { headers: { Authorization: `Bearer ${token}` } })).json();
  assert.ok(!stored.latest_version.restructure_report.includes(REMOVED));
  assert.ok((await backendLog()).some((e) => e.path.endsWith('/validate-report')));
  await until(async () => (await collected()).some((e) => e.path === '/api/v1/events'));
  const edited = (await collected()).find((e) => e.path === '/api/v1/events').body;
  assert.equal(edited.event_type, 'report_edited');
  assert.equal(edited.report_id, id);
  assert.deepEqual(edited.payload.sections_changed, ['OBSERVATIONS', 'IMPRESSION']);
  assert.deepEqual(edited.payload.section_edits, { OBSERVATIONS: 1, IMPRESSION: 1 });

  await page.clock.runFor(9999);
  assert.equal(await page.locator('.removed-line').count(), 1);
  await page.clock.runFor(1);
  await until(async () => (await page.locator('.removed-line').count()) === 0);
  assert.equal(await page.locator('.changed-line').count(), 0);
  await page.close();
});

test('"Update report" while recording stops it first and regenerates only when the recording brought new text', async () => {
  for (const [says, runs] of [['', 0], ['; add a 5 mm cyst in the left kidney', 1]]) {
    const { page } = await openReport(PIPELINE, { validate: false });
    await page.evaluate((t) => window.__quorelTest.setRecording(true, t), says);
    await page.getByRole('button', { name: 'Update report' }).click();
    await until(async () => (await pageLogs(page)).some((e) => e[0] === 'stopDictation'));
    if (runs) await until(async () => (await view(page)).removedLines.length > 0);
    // Long enough for a queued run to have asked for its stream.
    else await new Promise((r) => setTimeout(r, 300));
    const requests = (await backendLog()).filter((e) => e.path.endsWith('/surgical-regenerate-stream'));
    assert.equal(requests.length, runs, `recording that says ${JSON.stringify(says)}`);
    if (runs) assert.equal(requests[0].body.user_input ?? JSON.parse(requests[0].body).user_input, 'add a 5 mm cyst in the left kidney');
    await page.close();
  }
});

test('an edit during the settle is kept where it was typed, its save carries no removed line, and the marks go when the editor is left', async () => {
  const { page } = await openReport(PIPELINE, { validate: false });
  await instruct(page, 'add a 5 mm cyst in the left kidney');
  await until(async () => (await view(page)).removedLines.length > 0);
  await page.locator('.report-body-line', { hasText: 'Ventricles are normal in size.' }).click();
  await page.keyboard.press('End');
  await page.keyboard.type(' Sulci normal');
  await until(async () => (await state(page)).reportText.includes('Sulci normal'));
  assert.match((await state(page)).reportText, /Ventricles are normal in size\.? Sulci normal\n/);
  assert.ok(!(await state(page)).reportText.includes(REMOVED));
  await page.clock.runFor(1500);
  await until(async () => (await pageLogs(page)).some((e) => e[0] === 'put'));
  const put = (await pageLogs(page)).filter((e) => e[0] === 'put').at(-1)[1];
  assert.ok(put.includes('Sulci normal') && put.includes(ADDED) && !put.includes(REMOVED), put);
  // The 10 s no longer overwrite the edit; the marks stay while the editor has the focus.
  await page.clock.runFor(10000);
  assert.equal(await page.locator('.removed-line').count(), 1);
  await page.mouse.click(700, 700);
  await until(async () => (await page.locator('.removed-line').count()) === 0);
  assert.match(await page.locator('.styled-report-content').textContent(), /Sulci normal/);
  assert.match((await state(page)).reportText, /Ventricles are normal in size\.? Sulci normal\n/);
  await page.close();
});

test('"clean_report": a full rebuild with the report\'s template follows, with no versions or validation for the surgical part', async () => {
  const { page } = await openReport(PIPELINE, { validate: false });
  await instruct(page, 'rewrite the whole report');
  await until(async () => (await backendLog()).some((e) => e.path.endsWith('/validate-report')));
  const paths = (await backendLog()).map((e) => e.path.split('/').pop()).filter((p) => ['surgical-regenerate-stream', 'full-regenerate-stream', 'validate-report'].includes(p));
  assert.deepEqual(paths, ['surgical-regenerate-stream', 'full-regenerate-stream', 'validate-report']);
  const full = (await backendLog()).find((e) => e.path.endsWith('/full-regenerate-stream'));
  assert.equal(JSON.parse(typeof full.body === 'string' ? full.body : JSON.stringify(full.body)).template_id, 1);
  const order = (await pageLogs(page)).map((e) => e[0]).filter((k) => ['stageReset', 'versions', 'validate'].includes(k));
  assert.deepEqual(order, ['stageReset', 'versions', 'validate']);
  await until(async () => !(await state(page)).generating);
  assert.ok((await state(page)).reportText.startsWith('CT BRAIN PLAIN'));
  await page.close();
});

test('a template change from the header chip rebuilds with that template and counts "report_regenerated"', async () => {
  const { page, id } = await openReport(PIPELINE, { validate: false });
  const chipSub = () => page.locator('.quor-tpl-chip .quor-tc-sub').textContent();
  assert.equal(await chipSub(), '· CT Brain Standard');
  await page.locator('.quor-tpl-chip').click();
  await page.locator('.quor-tpl-row', { hasText: 'CT Head Trauma' }).click();
  await until(async () => (await backendLog()).some((e) => e.path.endsWith('/full-regenerate-stream')));
  const full = (await backendLog()).find((e) => e.path.endsWith('/full-regenerate-stream'));
  const body = typeof full.body === 'string' ? JSON.parse(full.body) : full.body;
  assert.deepEqual([body.report_id, body.template_id], [id, 2]);
  assert.deepEqual((await pageLogs(page)).find((e) => e[0] === 'reportRegenerated'), ['reportRegenerated', id, 'full', 'CT Brain Plain']);
  await until(async () => !(await state(page)).generating);
  assert.equal((await state(page)).currentReport.template.id, 2);
  // The chip names the template the rebuild's node data carried.
  assert.equal(await chipSub(), '· CT Head Trauma');
  await page.close();
});
