// The reports archive and the report editor in Chromium: the main window's workspace behind the
// fake host, its services on the back-end stand-in (reports, templates, validator, the full
// regeneration stream relayed by the fake host), and the page clock for the frame batching and
// the validation 100 ms after a template switch.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setUp, installFakeHost, idTokenFor, launchBrowser, until as untilDefault, pauseSoon } from './harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// The machine is shared: conditions get 15 s unless a step says otherwise.
const until = (check, opts = {}) => untilDefault(check, { timeoutMs: 15000, ...opts });
let env, site, browser, standins, token;

before(async () => {
  env = await setUp({ fixture: join(here, 'fixtures', 'reports') });
  ({ site, browser, standins } = env);
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  token = await idTokenFor(standins.urls.identity, rad.email, rad.password);
});

after(() => env?.stop());

const backendOrigin = () => new URL(standins.urls.backend).origin;
const basePath = () => new URL(standins.urls.backend).pathname;
const post = (path, body) => fetch((path.startsWith('/__control') ? backendOrigin() : standins.urls.backend) + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.json());
const api = (path, init = {}) =>
  fetch(standins.urls.backend + path, {
    ...init,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  }).then((r) => r.json());
// The page's own requests, without the browser's preflights, each with its path below the base.
const backendLog = async () =>
  (await (await fetch(`${backendOrigin()}/__control/log`)).json()).entries
    .filter((e) => e.method !== 'OPTIONS')
    .map((e) => ({ ...e, path: e.path.replace(basePath(), '') }));
const VALIDATE = '/api/v3/validator/validate-report';
const SWITCH = '/api/v3/report-regeneration/full-regenerate-stream';

async function storeReport(title, text, templateId) {
  return (await api('/api/v2/reports', { method: 'POST', body: { title, transcript: `${title.toLowerCase()} dictation`, age: 52, gender: 'male', restructure_report: text, template_id: templateId, diagnosis_tags: ['No acute bleed'] } })).report_id;
}

const REPORT = ['CT BRAIN PLAIN', '', 'FINDINGS:', 'Ventricles are normal in size.', '', 'IMPRESSION:', 'No acute intracranial abnormality.'].join('\n');

/** A fresh stand-in with two stored reports and a page on the workspace (clock paused when asked). */
async function openPage({ section = 'library_templates', clock = false, styles = '' } = {}) {
  await post('/__control/reset', {});
  await post('/api/test/streams/clear', {});
  const templates = (await api('/api/v2/templates')).templates;
  const first = await storeReport('CT Brain Plain', REPORT, templates[0].id);
  const second = await storeReport('MRI Lumbar Spine', 'FINDINGS:\nDisc bulge at L4-5.', templates[0].id);
  // A page clock belongs to its browser context: a paused one gets a browser of its own.
  const own = clock ? await launchBrowser() : null;
  const page = await (own ?? browser).context.newPage();
  if (own) page.on('close', () => void own.close());
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await installFakeHost(page);
  if (clock) await page.clock.install();
  const q = new URLSearchParams({ api: standins.urls.backend, token, section, styles });
  await page.goto(`${site.url}?${q}`);
  await page.waitForFunction(() => window.__quorelTest !== undefined);
  if (clock) await pauseSoon(page, 1000);
  return { page, logs, first, second, templates };
}

const logCount = async (pred) => (await backendLog()).filter(pred).length;

test('the archive lists the page with labels, chips and the page line; search filters the loaded page', async () => {
  const { page, first } = await openPage({ section: 'reports' });
  const row = page.locator(`[data-report-row="${first}"]`);
  await row.waitFor();
  assert.equal(await row.locator('[data-modality]').textContent(), 'CT Head');
  assert.match(await row.textContent(), /52y, male/);
  assert.match(await row.textContent(), /NO ACUTE BLEED|No acute bleed/i);
  assert.equal(await page.locator('[data-page-line]').textContent(), 'Page 1 of 1 (2 reports)');
  assert.ok(await page.getByText('All results on this page').isVisible());

  await page.getByPlaceholder('Search reports...').fill('lumbar');
  assert.equal(await page.locator('[data-report-row]').count(), 1);
  assert.match(await page.locator('[data-report-total]').textContent(), /2 total reports · 1 matching/);
  await page.getByPlaceholder('Search reports...').fill('nothing like it');
  assert.ok(await page.getByText('No reports match "nothing like it". Try a different search term.').isVisible());
  await page.getByRole('button', { name: 'Clear Search' }).click();
  assert.equal(await page.locator('[data-report-row]').count(), 2);

  // A report generated elsewhere shows after "report-generated".
  const third = await storeReport('XR Chest PA', 'FINDINGS:\nClear lungs.', null);
  await page.evaluate(() => window.__fakeHost.hostEmit('report-generated', null));
  await page.locator(`[data-report-row="${third}"]`).waitFor();

  // Delete asks first; "Cancel" keeps the row, "Delete" removes it.
  await page.locator(`[data-report-row="${third}"]`).hover();
  await page.locator(`[data-report-row="${third}"] [title="Delete report"]`).click();
  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await page.locator(`[data-report-row="${third}"]`).count(), 1);
  await page.locator(`[data-report-row="${third}"] [title="Delete report"]`).click();
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  await until(async () => (await page.locator(`[data-report-row="${third}"]`).count()) === 0);
  assert.equal((await fetch(`${standins.urls.backend}/api/v2/reports/${third}`, { headers: { Authorization: `Bearer ${token}` } })).status, 404);
  await page.close();
});

test('"open-report-with-validation" while the library shows opens the report and validates once from the cache, without a save; Escape then another row validates nothing', async () => {
  const { page, first, second } = await openPage();
  await page.evaluate((id) => window.__fakeHost.hostEmit('open-report-with-validation', { report_id: id, open_validation: true }), first);
  await page.locator(`[data-report-editor="${first}"]`).waitFor();
  await until(async () => (await logCount((e) => e.path === VALIDATE)) === 1);
  const log = await backendLog();
  const validations = log.filter((e) => e.path === VALIDATE);
  assert.equal(validations.length, 1);
  assert.deepEqual(JSON.parse(validations[0].body), { report_id: first, prefer_cached: true });
  const at = log.indexOf(validations[0]);
  assert.equal(log.slice(0, at).filter((e) => e.method === 'PUT').length, 0);
  assert.equal(await page.evaluate(() => window.__quorelTest.appState().pendingReportValidation), null);

  // The first Escape closes the results sheet the validation opened, the second the editor.
  await page.keyboard.press('Escape');
  await until(async () => (await page.locator('[data-validation-results]').count()) === 0);
  assert.equal(await page.locator(`[data-report-editor="${first}"]`).count(), 1);
  await page.keyboard.press('Escape');
  await page.locator(`[data-report-row="${second}"]`).click();
  await page.locator(`[data-report-editor="${second}"] [data-report-body]`).waitFor();
  await until(async () => (await logCount((e) => e.method === 'GET' && e.path === `/api/v2/reports/${second}/versions`)) > 0);
  // Give a stray validation the time to go out: the editor's templates load last.
  await until(async () => (await logCount((e) => e.path.startsWith('/api/v2/templates/system'))) >= 2);
  assert.equal(await logCount((e) => e.path === VALIDATE), 1);
  await page.close();
});

test('the editor: header rule on load, "Unsaved", Save (PUT), Save New (new version), view a version read-only and go back', async () => {
  const { page, first } = await openPage({ section: 'reports' });
  await page.locator(`[data-report-row="${first}"]`).click();
  const body = page.locator('[data-report-body]');
  await body.waitFor();
  assert.deepEqual(await body.locator('.report-section-header').allTextContents(), ['CT BRAIN PLAIN', 'FINDINGS:', 'IMPRESSION:']);
  assert.equal(await page.locator('[data-unsaved]').count(), 0);

  await body.getByText('No acute intracranial abnormality.').click();
  await page.keyboard.press('End');
  await page.keyboard.type(' Edited.');
  await page.locator('[data-unsaved]').waitFor();
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await until(async () => (await page.locator('[data-unsaved]').count()) === 0);
  const stored = await api(`/api/v2/reports/${first}`);
  assert.match(stored.latest_version.restructure_report, /No acute intracranial abnormality\. Edited\.$/);
  assert.equal(stored.latest_version.version_number, 1);

  await body.getByText('Edited.').click();
  await page.keyboard.press('End');
  await page.keyboard.type(' Again.');
  await page.getByRole('button', { name: 'Save New' }).click();
  await until(async () => (await page.getByRole('button', { name: 'Versions (2)' }).count()) === 1);
  assert.equal(await page.locator('[data-current-version]').textContent(), 'Version 2');

  await page.getByRole('button', { name: 'Versions (2)' }).click();
  await page.locator('[data-version="1"]').getByRole('button', { name: 'View' }).click();
  await page.locator('[data-viewing]').waitFor();
  assert.equal(await page.locator('[data-viewing]').textContent(), 'Viewing v1');
  assert.equal(await body.getAttribute('contenteditable'), 'false');
  assert.ok(!(await body.textContent()).includes('Again.'));
  await page.getByRole('button', { name: 'Back to current', exact: true }).click();
  await until(async () => (await page.locator('[data-viewing]').count()) === 0);
  assert.ok((await body.textContent()).includes('Again.'));
  await page.close();
});

test('a template switch after an edit stores the edit first; the preview never shows the diagnostic-tags block; validation 100 ms after "done"', async () => {
  const { page, first, templates, logs } = await openPage({ section: "reports", clock: true });
  const target = templates[1];
  const FINAL = 'CT BRAIN PLAIN\n\nFINDINGS:\nRebuilt with the new template.\n\nIMPRESSION:\nNormal study.';
  await post('/api/test/streams/script', {
    stream: 'full-regenerate-stream',
    events: [
      { event: 'token', data: { node: 'generate', content: 'FINDINGS:\nRebuilt' } },
      { event: 'token', data: { node: 'generate', content: ' with the new template.' } },
      { event: 'token', data: { node: 'generate', content: '\n\nDIAGNOSTIC_TAGS:' } },
      { event: 'token', data: { node: 'generate', content: ' x' } },
      { $pause: 300 },
      { event: 'token', data: { node: 'generate', content: ', y' } },
      // Long enough that the frames checked below have run before "done" starts its 100 ms.
      { $pause: 2000 },
      { event: 'node_complete', node: 'format_and_store', data: { restructure_report: FINAL } },
      { event: 'done', data: { report_id: '$REPORT_ID' } },
    ],
  });
  await page.locator(`[data-report-row="${first}"]`).click();
  const body = page.locator('[data-report-body]');
  await body.waitFor();
  await body.getByText('Ventricles are normal in size.').click();
  await page.keyboard.press('End');
  await page.keyboard.type(' Typed before the switch.');
  // "Unsaved" follows the frame that shows the keys.
  await page.clock.runFor(50);
  await page.locator('[data-unsaved]').waitFor();

  await page.locator('[data-template-name]').click();
  await page.locator(`[data-template-choice="${target.id}"]`).click();

  // Each frame's flush is checked while the tokens arrive, up to frames after the last token.
  const seen = [];
  const capture = async () => {
    const html = await page.evaluate(() => document.querySelector('[data-streaming-preview]')?.innerHTML);
    if (html !== undefined) seen.push(html);
  };
  const lastTokenIn = () => page.evaluate(() => window.__fakeHost.state.raw.some((r) => r.raw.message?.data?.content === ', y'));
  let framesAfter = 0;
  await until(async () => {
    const delivered = await lastTokenIn();
    await page.clock.runFor(20);
    await capture();
    if (delivered) framesAfter++;
    return framesAfter >= 2;
  }, { timeoutMs: 10000 });
  assert.ok(seen.at(-1).includes('Rebuilt with the new template.'), seen.at(-1));
  // The page's own requests in order: the edit went out before the stream.
  const log = await backendLog();
  const put = log.findIndex((e) => e.method === 'PUT' && e.path === `/api/v2/reports/${first}`);
  const stream = log.findIndex((e) => e.path === SWITCH);
  assert.ok(put >= 0 && put < stream, 'PUT before the stream');
  assert.match(JSON.parse(log[put].body).restructure_report, /Typed before the switch\./);
  assert.equal(JSON.parse(log[stream].body).template_id, target.id);

  // The editor shows the final text once "done" has arrived; the validation waits 100 ms.
  await until(async () => {
    await capture();
    return (await body.textContent()).includes('Normal study.');
  }, { timeoutMs: 10000 });
  for (const html of seen) assert.ok(!/DIAGNOSTIC|, y|\bx\b/.test(html), html);
  // The partial load after "done" reads the stored version, which names the new template.
  await until(async () => (await logCount((e) => e.method === 'GET' && e.path === `/api/v2/reports/${first}/versions`)) >= 2);
  await until(async () => (await page.locator('[data-template-name]').textContent()) === target.name);
  assert.equal((await api(`/api/v2/reports/${first}`)).latest_version.template_id, target.id);
  assert.equal(await logCount((e) => e.path === VALIDATE), 0);
  await page.clock.runFor(99);
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(await logCount((e) => e.path === VALIDATE), 0);
  await page.clock.runFor(1);
  await until(async () => (await logCount((e) => e.path === VALIDATE)) === 1);
  const v = (await backendLog()).find((e) => e.path === VALIDATE);
  assert.deepEqual(JSON.parse(v.body), { report_id: first, prefer_cached: false });
  await page.close();
});

test('validation cards: markdown without raw HTML, the agent colours, Agree recorded once; Hide closes the sheet', async () => {
  const { page, first } = await openPage();
  const answer = {
    agent_outputs: [
      { agent_name: 'missing_desc_agent', results: [{ Sentence: 'A **cyst** in the kidney.', Missing_descriptor: ['size <img src=x onerror="window.__pwned=1">'], Validity: 'Invalid' }] },
      { agent_name: 'critical_agent', results: [{ 'Critical Finding': 'Bleed', 'Escalation Gap': 'Line one\\nline two', Validity: 'Invalid' }] },
    ],
  };
  await page.route('**/api/v3/validator/validate-report', (route) => route.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify(answer) }));
  await page.evaluate((id) => window.__fakeHost.hostEmit('open-report-with-validation', { report_id: id, open_validation: true }), first);
  const cards = page.locator('[data-card]');
  await until(async () => (await cards.count()) === 2);
  // Critical cards come first and are red; the descriptor card is yellow.
  assert.deepEqual(await cards.evaluateAll((els) => els.map((e) => [e.dataset.card, e.dataset.colour])), [
    ['critical_agent-1-0', 'red'],
    ['missing_desc_agent-0-0', 'yellow'],
  ]);
  const descriptor = page.locator('[data-card="missing_desc_agent-0-0"]');
  assert.equal(await descriptor.locator('img').count(), 0);
  assert.match(await descriptor.textContent(), /Missing descriptors: size <img src=x onerror="window.__pwned=1">/);
  assert.equal(await descriptor.locator('strong').textContent(), 'cyst');
  assert.equal(await page.locator('[data-card="critical_agent-1-0"] br').count(), 1);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  await descriptor.getByRole('button', { name: 'Agree', exact: true }).click();
  assert.equal(await descriptor.locator('[data-feedback]').textContent(), 'You agreed with this finding');
  assert.equal(await descriptor.getByRole('button', { name: 'Disagree' }).count(), 0);
  assert.deepEqual(await page.evaluate(() => window.__quorelTest.feedback), [[first, 'missing_desc_agent', 'missing_desc_agent-0-0', 'agree']]);

  await page.getByRole('button', { name: 'Hide' }).click();
  await until(async () => (await page.locator('[data-validation-results]').count()) === 0);
  assert.equal(await page.getByRole('button', { name: 'Results (2)' }).count(), 1);
  await page.close();
});

test('an instruction rewrites FINDINGS and IMPRESSION in place: lines marked for 10 s, Save during them stores the new text, validation 200 ms after "done"', async () => {
  const { page, first, logs } = await openPage({ section: 'reports', clock: true });
  const ADDED = 'A 5 mm cyst in the left kidney.';
  const REMOVED = 'No acute intracranial abnormality.';
  await page.locator(`[data-report-row="${first}"]`).click();
  await page.locator('[data-report-body]').waitFor();
  await page.locator('[data-regenerate]').click();
  await page.getByPlaceholder('Press record to start or type here...').fill('add a 5 mm cyst in the left kidney');
  await page.getByRole('button', { name: 'Generate', exact: true }).click();
  const surgical = page.locator('[data-surgical-preview]');
  await until(async () => (await surgical.locator('.removed-line').count()) > 0).catch(async (e) => {
    throw new Error(`${e.message}: ${await page.evaluate(() => document.querySelector('[data-surgical-preview]')?.innerHTML)} ${JSON.stringify(logs)} ${JSON.stringify((await backendLog()).map((x) => x.method + x.path))}`);
  });
  assert.deepEqual(await surgical.locator('.removed-line').allTextContents(), [REMOVED]);
  assert.deepEqual(await surgical.locator('.changed-line').allTextContents(), [ADDED, ADDED]);
  assert.equal(await page.evaluate(() => document.querySelector('[data-surgical-preview] img')), null);

  // Nothing was edited, so nothing was saved before the stream; the validation waits 200 ms after "done".
  const log = await backendLog();
  const stream = log.findIndex((e) => e.path === '/api/v3/report-regeneration/surgical-regenerate-stream');
  assert.ok(stream >= 0);
  assert.equal(log.slice(0, stream).filter((e) => e.method === 'PUT').length, 0);
  assert.equal(await logCount((e) => e.path === VALIDATE), 0);
  await page.clock.runFor(199);
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(await logCount((e) => e.path === VALIDATE), 0);
  await page.clock.runFor(1);
  await until(async () => (await logCount((e) => e.path === VALIDATE)) === 1);

  // Save while the marks show: the store holds the new text, not the removed line (the run stored
  // it, so the unchanged text is not sent again).
  const runStored = (await api(`/api/v2/reports/${first}`)).latest_version.restructure_report;
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.getByText('Report saved successfully').waitFor();
  const sentAgain = (await backendLog()).filter((e) => e.method === 'PUT').map((e) => JSON.parse(e.body).restructure_report);
  assert.deepEqual(sentAgain, [], JSON.stringify([runStored, sentAgain]));
  const saved = (await api(`/api/v2/reports/${first}`)).latest_version.restructure_report;
  assert.ok(saved.includes(ADDED) && !saved.includes(REMOVED), saved);

  await page.clock.runFor(9700);
  assert.equal(await surgical.count(), 1);
  await page.clock.runFor(200);
  await until(async () => (await surgical.count()) === 0);
  assert.ok((await page.locator('[data-report-body]').textContent()).includes(ADDED));
  await page.close();
});

test('a flagged full rebuild goes straight to the whole-report regeneration, without a validation; an answer without text is refused with a toast', async () => {
  const { page, first } = await openPage({ section: 'reports', clock: true });
  const asked = [];
  await page.route('**/api/v2/report-regeneration/regenerate-report', (route) => {
    asked.push(JSON.parse(route.request().postData()));
    return route.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: '{}' });
  });
  await page.locator(`[data-report-row="${first}"]`).click();
  await page.locator('[data-report-body]').waitFor();
  await page.locator('[data-regenerate]').click();
  await page.getByPlaceholder('Press record to start or type here...').fill('rewrite the whole report');
  await page.getByRole('button', { name: 'Generate', exact: true }).click();
  await page.getByText('Failed to regenerate report: Invalid response: restructure_report not found').waitFor();
  assert.equal(asked.length, 1);
  assert.equal(asked[0].user_input, 'rewrite the whole report');
  assert.ok(asked[0].template_id > 0, 'the current template');
  await page.clock.runFor(1000);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await logCount((e) => e.path === VALIDATE), 0);
  assert.ok((await page.locator('[data-report-body]').textContent()).includes('No acute intracranial abnormality.'));
  await page.close();
});

test('a Validate click answered after the newer validation that follows a template switch leaves the newer cards', async () => {
  const { page, first, templates } = await openPage({ section: 'reports', clock: true });
  await post('/api/test/streams/script', {
    stream: 'full-regenerate-stream',
    events: [
      { event: 'token', data: { node: 'generate', content: 'FINDINGS:\nRebuilt.' } },
      { event: 'node_complete', node: 'format_and_store', data: { restructure_report: 'FINDINGS:\nRebuilt.\n\nIMPRESSION:\nNormal study.' } },
      { event: 'done', data: { report_id: '$REPORT_ID' } },
    ],
  });
  const older = { agent_outputs: [{ agent_name: 'critical_agent', results: [{ 'Critical Finding': 'Older answer', Validity: 'Invalid' }] }] };
  const newer = { agent_outputs: [{ agent_name: 'clash_agent', results: [{ reason: 'Newer answer' }] }] };
  const held = [];
  let answered = 0;
  page.on('requestfinished', (r) => r.url().endsWith(VALIDATE) && answered++);
  const fulfil = (route, body) => route.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify(body) });
  // The click's request waits until the newer one has been answered.
  await page.route(`**${VALIDATE}`, (route) => (held.length === 0 ? held.push(route) : fulfil(route, newer)));

  await page.locator(`[data-report-row="${first}"]`).click();
  const body = page.locator('[data-report-body]');
  await body.waitFor();
  await page.locator('[data-template-name]').click();
  await page.locator(`[data-template-choice="${templates[1].id}"]`).click();
  await until(async () => (await body.textContent()).includes('Normal study.'));
  // Between "done" and its validation 100 ms later, the user asks for one.
  await page.getByRole('button', { name: 'Validate', exact: true }).click();
  await until(() => held.length === 1);
  await page.clock.runFor(100);
  const cards = page.locator('[data-card]');
  await until(async () => (await cards.count()) === 1 && (await cards.first().getAttribute('data-card')) === 'clash_agent-0-0');
  await fulfil(held[0], older);
  await until(() => answered === 2);
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(await cards.evaluateAll((els) => els.map((e) => e.dataset.card)), ['clash_agent-0-0']);
  assert.match(await cards.first().textContent(), /Newer answer/);
  assert.equal(await page.getByRole('button', { name: 'Validate', exact: true }).isEnabled(), true);
  await page.close();
});

// ---- the seams where an edit, a failure, a version view and the runs meet -------------------

const SURGICAL = '/api/v3/report-regeneration/surgical-regenerate-stream';
const stored = async (id) => (await api(`/api/v2/reports/${id}`)).latest_version.restructure_report;
const puts = async (id) => (await backendLog()).filter((e) => e.method === 'PUT' && e.path === `/api/v2/reports/${id}`);

/** Opens the report from its row and waits for its text. */
async function openReport(page, id) {
  await page.locator(`[data-report-row="${id}"]`).click();
  const body = page.locator(`[data-report-editor="${id}"] [data-report-body]`);
  await body.waitFor();
  await until(async () => (await body.textContent()).length > 0);
  return body;
}

/** Types `words` at the end of the line holding `line`. */
async function typeAfter(page, body, line, words) {
  await body.getByText(line).first().click();
  await page.keyboard.press('End');
  await page.keyboard.type(words);
}

test('a rewrite still streaming when the editor is closed ends in the host', async (t) => {
  const keepAlive = [];
  for (let n = 0; n < 300; n += 1) keepAlive.push({ $raw: ': keep-alive\n' }, { $pause: 100 });
  const runs = [
    ['template switch', 'full-regenerate-stream', async (page, templates) => {
      await page.locator('[data-template-name]').click();
      await page.locator(`[data-template-choice="${templates[1].id}"]`).click();
    }],
    ['instruction', 'surgical-regenerate-stream', async (page) => {
      await page.locator('[data-regenerate]').click();
      await page.getByPlaceholder('Press record to start or type here...').fill('add a 5 mm cyst in the left kidney');
      await page.getByRole('button', { name: 'Generate', exact: true }).click();
    }],
  ];
  for (const [name, stream, start] of runs) {
    await t.test(name, async () => {
      const { page, first, templates } = await openPage({ section: 'reports' });
      const commands = (cmd) => page.evaluate((c) => window.__fakeHost.state.commands.filter((x) => x.cmd === c), cmd);
      await post('/api/test/streams/script', { stream, events: keepAlive });
      await openReport(page, first);
      await start(page, templates);
      await until(async () => (await commands('stream_sse_request')).length === 1);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
      assert.deepEqual(await commands('cancel_sse_request'), []);
      await page.keyboard.press('Escape');
      await until(async () => (await page.locator('[data-report-editor]').count()) === 0);
      const [relayed] = await commands('stream_sse_request');
      await until(async () => (await commands('cancel_sse_request')).length === 1);
      assert.deepEqual((await commands('cancel_sse_request')).map((c) => c.args.onEvent), [relayed.args.onEvent]);
      await page.close();
    });
  }
});

test('after a failed load nothing can write the empty editor over the report; Retry loads it and opens the writes', async () => {
  const { page, first } = await openPage({ section: 'reports' });
  let failures = 2;
  await page.route(`**/api/v2/reports/${first}/versions*`, (route) =>
    failures-- > 0 ? route.fulfill({ status: 503, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: '{"detail":"busy"}' }) : route.continue(),
  );
  await page.locator(`[data-report-row="${first}"]`).click();
  const banner = page.locator('[data-editor-banner]');
  await banner.waitFor();
  assert.match(await banner.textContent(), /Failed to load report data/);
  const writes = [
    page.getByRole('button', { name: 'Save', exact: true }),
    page.getByRole('button', { name: 'Save New' }),
    page.getByRole('button', { name: 'Validate', exact: true }),
    page.locator('[data-regenerate]'),
  ];
  for (const b of writes) assert.equal(await b.isDisabled(), true);
  assert.equal(await page.locator('[data-report-body]').getAttribute('contenteditable'), 'false');
  // A retry that fails again keeps them off; the next one loads the report.
  await page.getByRole('button', { name: 'Retry' }).click();
  await banner.waitFor();
  await until(async () => (await page.getByRole('button', { name: 'Retry' }).count()) === 1);
  for (const b of writes) assert.equal(await b.isDisabled(), true);
  await page.getByRole('button', { name: 'Retry' }).click();
  const body = page.locator('[data-report-body]');
  await until(async () => (await body.textContent()).includes('No acute intracranial abnormality.'));
  assert.equal(await page.locator('[data-editor-banner]').count(), 0);
  for (const b of writes) assert.equal(await b.isEnabled(), true);
  assert.equal((await backendLog()).filter((e) => e.method !== 'GET' && e.path.startsWith(`/api/v2/reports/${first}`)).length, 0);
  assert.equal(await stored(first), REPORT);
  await page.close();
});

test('Validate, Regenerate and a template switch store the text first only when it differs from the stored one; a failed run leaves screen and store equal', async (t) => {
  // [name, edit, run, outcome, saves expected before the run's request]
  const cases = [
    ['unedited, template switch', 'none', 'switch', 'ok', 0],
    ['typed, template switch failing at once', 'typed', 'switch', 'fail', 1],
    ['typed, Regenerate failing half-way', 'typed', 'regenerate', 'half', 1],
    ['unedited, Validate', 'none', 'validate', 'ok', 0],
    ['typed, Validate', 'typed', 'validate', 'ok', 1],
    ['typed then undone, Validate', 'undone', 'validate', 'ok', 0],
    ['unedited, Regenerate', 'none', 'regenerate', 'ok', 0],
    ['typed, Regenerate', 'typed', 'regenerate', 'ok', 1],
    ['typed then undone, Regenerate', 'undone', 'regenerate', 'ok', 0],
    ['typed, Regenerate failing at once', 'typed', 'regenerate', 'fail', 1],
    ['typed, Validate failing at once', 'typed', 'validate', 'fail', 1],
  ];
  for (const [name, edit, run, outcome, saves] of cases) {
    await t.test(name, async () => {
      const { page, first } = await openPage({ section: 'reports' });
      if (outcome === 'fail' && run === 'regenerate') await post('/api/test/streams/script', { stream: 'surgical-regenerate-stream', preset: 'error' });
      if (outcome === 'fail' && run === 'switch') await post('/api/test/streams/script', { stream: 'full-regenerate-stream', preset: 'error' });
      if (outcome === 'half')
        await post('/api/test/streams/script', {
          stream: 'surgical-regenerate-stream',
          events: [
            { event: 'change_analysis', data: { execution_path: 'surgical', affected_sections: ['FINDINGS', 'IMPRESSION'] } },
            { event: 'section_complete', data: { section: 'FINDINGS', content: 'Half-way line.' } },
            { event: 'error', message: 'Pipeline failed' },
          ],
        });
      // A validator that fails never reaches the stand-in's log: the saves are counted as it is asked.
      let savesAtFailure = null;
      if (outcome === 'fail' && run === 'validate')
        await page.route(`**${VALIDATE}`, async (route) => {
          savesAtFailure = (await puts(first)).map((e) => JSON.parse(e.body).restructure_report);
          await route.fulfill({ status: 503, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: '{"detail":"busy"}' });
        });
      const body = await openReport(page, first);
      if (edit !== 'none') {
        await typeAfter(page, body, 'Ventricles are normal in size.', ' Typed.');
        await page.locator('[data-unsaved]').waitFor();
      }
      if (edit === 'undone') {
        await page.keyboard.press('Control+z');
        await until(async () => (await page.locator('[data-unsaved]').count()) === 0);
      }
      const shown = edit === 'typed' ? REPORT.replace('Ventricles are normal in size.', 'Ventricles are normal in size. Typed.') : REPORT;
      const target = { validate: VALIDATE, regenerate: SURGICAL, switch: SWITCH }[run];
      if (run === 'validate') await page.getByRole('button', { name: 'Validate', exact: true }).click();
      else if (run === 'switch') {
        await page.locator('[data-template-name]').click();
        await page.locator('[data-template-choice]:not(:has-text("(current)"))').first().click();
      } else {
        await page.locator('[data-regenerate]').click();
        await page.getByPlaceholder('Press record to start or type here...').fill('add a 5 mm cyst in the left kidney');
        await page.getByRole('button', { name: 'Generate', exact: true }).click();
      }
      let before;
      if (outcome === 'fail' && run === 'validate') {
        await until(() => savesAtFailure !== null);
        before = savesAtFailure;
      } else {
        await until(async () => (await logCount((e) => e.path === target)) === 1);
        const log = await backendLog();
        before = log.slice(0, log.findIndex((e) => e.path === target)).filter((e) => e.method === 'PUT').map((e) => JSON.parse(e.body).restructure_report);
      }
      assert.deepEqual(before, saves ? [shown] : []);
      if (outcome !== 'ok') {
        const notice = { validate: 'Failed to validate report. Please try again.', regenerate: 'Surgical regeneration failed: Pipeline failed', switch: 'Failed to regenerate with new template: Pipeline failed' }[run];
        await page.getByText(notice).first().waitFor();
        await until(async () => (await page.locator('[data-surgical-preview], [data-streaming-preview], [data-switch-skeleton]').count()) === 0);
        assert.equal(await body.textContent().then((t) => t.includes('Half-way line.')), false);
        // The failed run leaves screen and store equal.
        assert.equal(await stored(first), shown);
        assert.equal(await page.locator('[data-unsaved]').count(), 0);
      }
      await page.close();
    });
  }
});

test('a key typed and at once Save, Regenerate, an older version viewed or leaving: the typed text is what is stored or asked about; the count and "Unsaved" settle', async (t) => {
  const TYPED = REPORT.replace('Ventricles are normal in size.', 'Ventricles are normal in size. Xy');
  const question = (page) => page.getByRole('dialog', { name: 'Discard unsaved changes?' });
  // [name, what the user does at once, what it leaves: the count, "Unsaved" shown; what the
  // report holds before it opens]
  const cases = [
    ['Save', (page) => page.getByRole('button', { name: 'Save', exact: true }).click(), false],
    [
      'Regenerate, its stream failing',
      async (page) => {
        await page.locator('[data-regenerate]').click();
        await page.getByPlaceholder('Press record to start or type here...').fill('add a 5 mm cyst in the left kidney');
        await page.getByRole('button', { name: 'Generate', exact: true }).click();
      },
      false,
    ],
    [
      'an older version viewed',
      async (page) => {
        await page.getByRole('button', { name: 'Versions (2)' }).click();
        await page.locator('[data-version="1"]').getByRole('button', { name: 'View' }).click();
      },
      true,
      (id) => api(`/api/v2/reports/${id}/versions`, { method: 'POST', body: { restructure_report: REPORT } }),
    ],
    ['Escape', (page) => page.keyboard.press('Escape'), true],
    ['the close button', (page) => page.locator('[data-editor-toolbar] [title="Close"]').click(), true],
  ];
  for (const [name, act, unsaved, prepare] of cases) {
    await t.test(name, async () => {
      // The page clock stands still: the frame after the key never comes until it is run.
      const { page, first } = await openPage({ section: 'reports', clock: true });
      await prepare?.(first);
      await post('/api/test/streams/script', { stream: 'surgical-regenerate-stream', preset: 'error' });
      const body = await openReport(page, first);
      const count = page.locator('[data-word-count]');
      assert.equal(await count.textContent(), '14 words');
      await typeAfter(page, body, 'Ventricles are normal in size.', ' Xy');
      await until(async () => (await body.textContent()).includes('size. Xy'));
      // The key is on screen; the count and "Unsaved" are still behind it.
      assert.equal(await count.textContent(), '14 words');
      await act(page);
      if (unsaved) {
        await question(page).waitFor();
        await question(page).getByRole('button', { name: 'Keep editing' }).click();
        assert.deepEqual(await puts(first), []);
      } else {
        await until(async () => (await puts(first)).length > 0);
        assert.equal(JSON.parse((await puts(first))[0].body).restructure_report, TYPED);
        if (name.startsWith('Regenerate')) {
          // The run's request follows the save's answer: wait for it before reading the order.
          const log = await until(async () => {
            const entries = await backendLog();
            return entries.some((e) => e.path === SURGICAL) && entries;
          });
          assert.ok(log.findIndex((e) => e.method === 'PUT') < log.findIndex((e) => e.path === SURGICAL));
          await page.getByText('Surgical regeneration failed').first().waitFor();
        }
        await until(async () => (await stored(first)) === TYPED);
      }
      await page.clock.runFor(100);
      await until(async () => (await count.textContent()) === '15 words');
      assert.equal(await page.locator('[data-unsaved]').count(), unsaved ? 1 : 0);
      assert.ok((await body.textContent()).includes('size. Xy'));
      await page.close();
    });
  }
});

test('an indented line, list numbers and a "```markdown" fence come back as they were: unedited never sent, an edit sends only itself', async () => {
  const { page, templates } = await openPage({ section: 'reports' });
  const TEXT = '```markdown\nFINDINGS:\n    Liver spans 14 cm.\n1. No focal lesion.\n2. No free fluid.\n\nIMPRESSION:\nNormal study.\n```';
  const id = await storeReport('US Abdomen', TEXT, templates[0].id);
  await page.evaluate(() => window.__fakeHost.hostEmit('report-generated', null));
  const body = await openReport(page, id);
  assert.ok((await body.textContent()).includes('1. No focal lesion.'));
  assert.equal(await page.locator('[data-unsaved]').count(), 0);
  await page.getByRole('button', { name: 'Validate', exact: true }).click();
  await until(async () => (await logCount((e) => e.path === VALIDATE)) === 1);
  assert.equal((await puts(id)).length, 0);
  await typeAfter(page, body, 'Normal study.', ' Reviewed.');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await until(async () => (await puts(id)).length === 1);
  assert.equal(await stored(id), 'FINDINGS:\n    Liver spans 14 cm.\n1. No focal lesion.\n2. No free fluid.\n\nIMPRESSION:\nNormal study. Reviewed.');
  await page.close();
});

test('while an older version is viewed the template picker is off; back on the latest a switch of the unedited report sends no save', async () => {
  const { page, first, templates } = await openPage({ section: 'reports' });
  const body = await openReport(page, first);
  await typeAfter(page, body, 'No acute intracranial abnormality.', ' Second version.');
  await page.getByRole('button', { name: 'Save New' }).click();
  await until(async () => (await page.getByRole('button', { name: 'Versions (2)' }).count()) === 1);
  const latest = await stored(first);
  await page.getByRole('button', { name: 'Versions (2)' }).click();
  await page.locator('[data-version="1"]').getByRole('button', { name: 'View' }).click();
  await page.locator('[data-viewing]').waitFor();
  assert.equal(await page.locator('[data-template-name]').isDisabled(), true);
  await page.locator('[data-template-name]').click({ force: true });
  assert.equal(await page.locator('[data-template-picker]').count(), 0);
  assert.equal((await puts(first)).length, 0);
  assert.equal(await stored(first), latest);

  await page.getByRole('button', { name: 'Back to current', exact: true }).click();
  await until(async () => (await page.locator('[data-viewing]').count()) === 0);
  await page.keyboard.press('Escape');
  await until(async () => (await page.locator('[data-versions-panel]').count()) === 0);
  await page.locator('[data-template-name]').click();
  await page.locator(`[data-template-choice="${templates[1].id}"]`).click();
  await until(async () => (await logCount((e) => e.path === SWITCH)) === 1);
  await until(async () => (await page.locator('[data-template-name]').textContent()) === templates[1].name);
  assert.equal((await puts(first)).length, 0);
  assert.equal(await page.locator('[data-viewing]').count(), 0);
  assert.equal(await body.getAttribute('contenteditable'), 'true');
  await page.close();
});

test('Escape closes the innermost layer only; the editor goes only after a question when edits are unsaved', async (t) => {
  const editorShown = (page, id) => page.locator(`[data-report-editor="${id}"]`).count().then((n) => n === 1);
  const layers = [
    ['template search', (page) => page.locator('[data-template-name]').click().then(() => page.getByPlaceholder('Search templates...').focus()), '[data-template-picker]'],
    ['Regenerate box', (page) => page.locator('[data-regenerate]').click().then(() => page.getByPlaceholder('Press record to start or type here...').focus()), '[data-regenerate-popover]'],
    ['"Restore Version?"', (page) => page.getByRole('button', { name: 'Versions (2)' }).click().then(() => page.locator('[data-version="1"]').getByRole('button', { name: 'Restore' }).click()), '[role="dialog"]'],
  ];
  for (const [name, openLayer, layer] of layers) {
    await t.test(name, async () => {
      const { page, first } = await openPage({ section: 'reports' });
      const body = await openReport(page, first);
      await typeAfter(page, body, 'No acute intracranial abnormality.', ' v2.');
      await page.getByRole('button', { name: 'Save New' }).click();
      await until(async () => (await page.getByRole('button', { name: 'Versions (2)' }).count()) === 1);
      await typeAfter(page, body, 'Ventricles are normal in size.', ' Unsaved words.');
      await openLayer(page);
      await page.locator(layer).waitFor();
      await page.keyboard.press('Escape');
      await until(async () => (await page.locator(layer).count()) === 0);
      assert.ok(await editorShown(page, first));
      assert.ok((await body.textContent()).includes('Unsaved words.'));
      assert.equal((await backendLog()).filter((e) => e.method === 'POST' && e.path.endsWith('/versions')).length, 1);
      await page.close();
    });
  }

  await t.test('closing, viewing a version and another report ask first; Keep editing keeps the edit', async () => {
    const { page, first, second } = await openPage({ section: 'reports' });
    const body = await openReport(page, first);
    const question = page.getByRole('dialog', { name: 'Discard unsaved changes?' });
    // Unedited: Escape closes at once.
    await page.keyboard.press('Escape');
    await page.locator(`[data-report-row="${second}"]`).waitFor();
    await openReport(page, first);
    await typeAfter(page, body, 'Ventricles are normal in size.', ' Unsaved words.');
    const askers = [
      ['Escape', () => page.keyboard.press('Escape')],
      ['close button', () => page.locator('[data-editor-toolbar] [title="Close"]').click()],
      ['another report', () => page.evaluate((id) => window.__fakeHost.hostEmit('open-report-with-validation', { report_id: id, open_validation: false }), second)],
    ];
    for (const [what, ask] of askers) {
      await ask();
      await question.waitFor().catch((e) => {
        throw new Error(`${what}: ${e.message}`);
      });
      // Escape answers the question, not the editor under it.
      await page.keyboard.press(what === 'Escape' ? 'Escape' : 'Tab');
      if (what !== 'Escape') await question.getByRole('button', { name: 'Keep editing' }).click();
      await until(async () => (await question.count()) === 0);
      assert.ok(await editorShown(page, first), what);
      assert.ok((await body.textContent()).includes('Unsaved words.'), what);
    }
    await page.locator('[data-report-body]').click();
    // A version view asks too; Discard goes on.
    await page.getByRole('button', { name: /Versions/ }).click();
    await page.getByRole('button', { name: 'Save New' }).click();
    await until(async () => (await page.locator('[data-version="2"]').count()) === 1);
    await typeAfter(page, body, 'Ventricles are normal in size.', ' More.');
    await page.locator('[data-version="1"]').getByRole('button', { name: 'View' }).click();
    await question.waitFor();
    await question.getByRole('button', { name: 'Discard' }).click();
    await page.locator('[data-viewing]').waitFor();
    await page.getByRole('button', { name: 'Back to current', exact: true }).click();
    await until(async () => (await page.locator('[data-viewing]').count()) === 0);
    await page.evaluate((id) => window.__fakeHost.hostEmit('open-report-with-validation', { report_id: id, open_validation: false }), second);
    await page.locator(`[data-report-editor="${second}"]`).waitFor();
    assert.equal(await question.count(), 0);
    await page.close();
  });
});

test('layout: new lines past the bottom of a long report come into view', async () => {
  const { page } = await openPage({ section: 'reports', styles: 'all' });
  await page.setViewportSize({ width: 1100, height: 700 });
  const lines = Array.from({ length: 60 }, (_, i) => `Line ${i + 1} of the findings.`);
  const id = await storeReport('CT Long', ['FINDINGS:', ...lines].join('\n'), null);
  await page.evaluate(() => window.__fakeHost.hostEmit('report-generated', null));
  const body = await openReport(page, id);
  const scroller = page.locator('[data-report-editor] div.overflow-auto:has(> [data-report-body])');
  await body.getByText('Line 60 of the findings.').scrollIntoViewIfNeeded();
  await body.getByText('Line 60 of the findings.').click();
  await page.keyboard.press('End');
  // New lines are the editor's own to bring into view; typed letters the browser would bring itself.
  for (let i = 0; i < 25; i += 1) await page.keyboard.press('Enter');
  const [line, view] = await Promise.all([body.locator(':scope > :last-child').boundingBox(), scroller.boundingBox()]);
  const middle = line.y + line.height / 2;
  assert.ok(middle > view.y && middle < view.y + view.height, `new line ${JSON.stringify(line)} outside ${JSON.stringify(view)}`);
  await page.close();
});

test('layout: the Regenerate box stays inside the window, the toolbar beside the open results, a rewrite keeps the line breaks', async () => {
  const { page, first } = await openPage({ section: 'reports', styles: 'all' });
  await page.setViewportSize({ width: 1100, height: 800 });
  // A narrow sidebar puts the Regenerate button close to the window's left edge.
  await page.getByRole('button', { name: 'Collapse sidebar' }).click();
  const body = await openReport(page, first);
  await page.locator('[data-regenerate]').click();
  const box = await page.locator('[data-regenerate-popover]').boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 1100, JSON.stringify(box));
  await page.getByPlaceholder('Press record to start or type here...').fill('add a 5 mm cyst in the left kidney');
  await page.getByRole('button', { name: 'Generate', exact: true }).click();
  await until(async () => (await body.textContent()).includes('A 5 mm cyst in the left kidney.'));
  await until(async () => (await logCount((e) => e.path === VALIDATE)) === 1);
  const panel = await page.locator('[data-validation-results]').boundingBox();
  // The toolbar's last buttons, Versions and close, stay left of the sheet.
  const versions = await page.getByRole('button', { name: /^Versions \(/ }).boundingBox();
  const close = await page.locator('[data-report-editor] button[title="Close"]').first().boundingBox();
  for (const b of [versions, close]) assert.ok(b.x + b.width <= panel.x + 1, `${JSON.stringify(b)} under the sheet at ${panel.x}`);
  await page.keyboard.press('Escape');
  await until(async () => (await page.locator('[data-validation-results]').count()) === 0);
  // What the run stored, with the one edit: no line break added or lost on the way.
  const runStored = await stored(first);
  assert.match(runStored, /FINDINGS:\nVentricles/);
  await typeAfter(page, body, 'A 5 mm cyst in the left kidney.', ' Checked.');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await until(async () => (await puts(first)).length === 1);
  assert.equal(JSON.parse((await puts(first))[0].body).restructure_report, runStored.replace('left kidney.', 'left kidney. Checked.'));
  await page.close();
});
