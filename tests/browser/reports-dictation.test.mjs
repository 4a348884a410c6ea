// Dictation into the report editor's Regenerate box, in Chromium with a fake microphone against
// the speech and back-end stand-ins: the microphone's placeholders, the dictated words continuing
// what was typed, and the instruction rewriting the report.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { control, idTokenFor, installFakeHost, launchBrowser, serveStatic, until as untilDefault } from './harness.mjs';
import { buildTestPageWith, fakeMicrophoneArgs, speechPageVars, toneWav } from './fixtures/dictation/harness.mjs';
import { launchStandins } from '../../standin/launch.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const until = (check, opts = {}) => untilDefault(check, { timeoutMs: 15000, ...opts });
let standins, site, browser, work, token;

before(async () => {
  standins = await launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0, speechPort: 0 });
  work = mkdtempSync(join(tmpdir(), 'quorel-reports-dictation-'));
  const wav = join(work, 'tone.wav');
  writeFileSync(wav, toneWav());
  const pageDir = await buildTestPageWith(join(here, 'fixtures', 'reports'), join(work, 'page'), speechPageVars(standins.urls.speech));
  site = await serveStatic(pageDir);
  browser = await launchBrowser(fakeMicrophoneArgs(wav));
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  token = await idTokenFor(standins.urls.identity, rad.email, rad.password);
});

after(async () => {
  await browser?.close();
  await site?.close();
  await standins?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const api = (path, init = {}) =>
  fetch(standins.urls.backend + path, {
    ...init,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  }).then((r) => r.json());

const REPORT = ['CT ABDOMEN', '', 'FINDINGS:', 'Liver is normal in size.', '', 'IMPRESSION:', 'No acute abnormality.'].join('\n');

test('the microphone fills the Regenerate box after what was typed; Generate rewrites the report with the dictated instruction', async () => {
  standins.speech.reset();
  // Late enough that the box is seen waiting for words first (frames are 100 ms apart).
  standins.speech.setDefault({ steps: [{ afterFrames: 20, partial: 'a 6 mm cyst' }, { afterFrames: 26, final: 'a 6 mm cyst in the left kidney' }] });
  const id = (await api('/api/v2/reports', { method: 'POST', body: { title: 'CT Abdomen', transcript: 'ct abdomen', restructure_report: REPORT } })).report_id;

  const page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  await installFakeHost(page);
  await page.goto(`${site.url}?${new URLSearchParams({ api: standins.urls.backend, token, section: 'reports' })}`);
  await page.locator(`[data-report-row="${id}"]`).click();
  await page.locator('[data-report-body]').waitFor();

  await page.locator('[data-regenerate]').click();
  const box = page.locator('[data-regenerate-popover] textarea');
  await box.fill('add');
  const generate = page.getByRole('button', { name: 'Generate', exact: true });
  await page.locator('[data-record]').click();
  // While the microphone starts and then listens, the box shows what is being dictated (nothing yet).
  await until(async () => (await box.getAttribute('placeholder')) === 'Initializing microphone...');
  assert.equal(await box.inputValue(), '');
  assert.equal(await generate.isDisabled(), true);
  await until(async () => (await box.getAttribute('placeholder')) === 'Listening...');
  assert.equal(await box.getAttribute('readonly'), '');
  await page.locator('[data-recording-time]').waitFor();

  await until(async () => (await box.inputValue()).includes('in the left kidney'), { timeoutMs: 20000 }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(standins.speech.log.map((c) => ({ frames: c.frames?.length, sent: c.sent })))} ${JSON.stringify(logs.slice(0, 20))}`);
  });
  assert.equal(await generate.isDisabled(), true, 'no Generate while recording');
  await page.getByRole('button', { name: 'Stop recording' }).click();
  await until(async () => (await box.getAttribute('readonly')) === null);
  assert.equal((await box.inputValue()).trim(), 'add a 6 mm cyst in the left kidney');
  assert.equal(await page.locator('[data-recording-time]').count(), 0);

  await generate.click();
  await until(async () => (await page.locator('[data-report-body]').textContent()).includes('A 6 mm cyst in the left kidney.'));
  const stored = (await api(`/api/v2/reports/${id}`)).latest_version.restructure_report;
  assert.match(stored, /FINDINGS:\nLiver is normal in size\.\nA 6 mm cyst in the left kidney\./);
  assert.deepEqual(await page.evaluate(() => window.__quorelTest.instructions), ['add a 6 mm cyst in the left kidney'.length]);

  // The instruction is kept above the box the next time it opens. The rewrite is validated
  // 200 ms after its end, and the button waits for that to finish.
  const validations = async () =>
    (await control(standins.urls.backend, '/__control/log')).entries.filter((e) => e.method === 'POST' && e.path.endsWith('/validator/validate-report')).length;
  await until(async () => (await validations()) > 0, { timeoutMs: 20000 });
  await until(async () => (await page.getByRole('button', { name: 'Validate', exact: true }).isEnabled()), { timeoutMs: 20000 });
  await page.locator('[data-regenerate]').click();
  assert.equal(await page.locator('[data-instruction-history]').textContent(), 'Originaladd a 6 mm cyst in the left kidney');
  assert.equal(await box.getAttribute('placeholder'), 'Speak or type changes to regenerate report...');
  await page.close();
});
