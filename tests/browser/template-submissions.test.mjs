// The template-submission service: its own script, fetched on first use, sending pasted text as
// JSON and files as one multipart part named "files" each, to the back-end stand-in.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { rmSync } from 'node:fs';
import { buildTestPage, control, idTokenFor, launchBrowser, openTestPage, serveStatic } from './harness.mjs';
import { launchStandins } from '../../standin/launch.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const radiologist = seedUsers.find((u) => u.role === 'radiologist');
let standins;
let dir;
let site;
let browser;
let token;
before(async () => {
  standins = await launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0 });
  process.env.VITE_API_BASE_URL = `${standins.urls.backend}`;
  dir = await buildTestPage(fileURLToPath(new URL('./fixtures/library', import.meta.url)));
  delete process.env.VITE_API_BASE_URL;
  site = await serveStatic(dir);
  browser = await launchBrowser();
  token = await idTokenFor(standins.urls.identity, radiologist.email, radiologist.password);
});
after(async () => {
  await browser?.close();
  await site?.close();
  await standins?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the service script loads on first use; two files go as two "files" parts with their names', async () => {
  const page = await openTestPage(browser.context, site.url);
  const scripts = [];
  page.on('request', (r) => r.resourceType() === 'script' && scripts.push(new URL(r.url()).pathname));
  assert.equal(await page.evaluate(() => window.__quorelTest.apiBase), standins.urls.backend);
  assert.ok(!scripts.some((p) => p.includes('templateSubmissionServiceV2')), 'not loaded before it is used');

  const answer = await page.evaluate(async (t) => {
    localStorage.setItem('firebase_id_token', t);
    const svc = await window.__quorelTest.loadTemplateSubmissionService();
    const again = await window.__quorelTest.loadTemplateSubmissionService();
    return {
      same: svc === again,
      base: svc.base,
      upload: await svc.uploadFiles([new File(['CT BRAIN\nFindings: normal.'], 'ct-brain.txt', { type: 'text/plain' }), new File(['%PDF-1.4'], 'mri knee.pdf', { type: 'application/pdf' })]),
      paste: await svc.pasteText('USG ABDOMEN\nLiver normal.'),
    };
  }, token);
  assert.equal(scripts.filter((p) => /\/templateSubmissionServiceV2-[^/]+\.js$/.test(p)).length, 1, scripts.join(', '));
  assert.equal(answer.same, true);
  assert.equal(answer.base, '/api/v2/template-submissions');
  assert.deepEqual(answer.upload.files.map((f) => f.filename), ['ct-brain.txt', 'mri knee.pdf']);
  assert.equal(answer.paste.status, 'received');

  const log = (await control(standins.urls.backend, '/__control/log')).entries;
  const upload = log.find((e) => e.method === 'POST' && e.path.endsWith('/api/v2/template-submissions/upload'));
  assert.match(upload.headers['content-type'], /^multipart\/form-data; boundary=/);
  const parts = [...upload.body.matchAll(/Content-Disposition: form-data; name="([^"]+)"; filename="([^"]+)"/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(parts, [['files', 'ct-brain.txt'], ['files', 'mri knee.pdf']]);
  const paste = log.find((e) => e.method === 'POST' && e.path.endsWith('/api/v2/template-submissions/paste'));
  assert.deepEqual(JSON.parse(paste.body), { text: 'USG ABDOMEN\nLiver normal.' });

  // What the stand-in stored is what it received.
  const rows = standins.backend.db.prepare('SELECT kind, text, files FROM template_submissions WHERE user_id = ? ORDER BY id').all(radiologist.uid);
  assert.deepEqual(rows.map((r) => [r.kind, r.text, JSON.parse(r.files).map((f) => [f.filename, f.size])]), [
    ['upload', null, [['ct-brain.txt', 26], ['mri knee.pdf', 8]]],
    ['paste', 'USG ABDOMEN\nLiver normal.', []],
  ]);
  await page.close();
});
