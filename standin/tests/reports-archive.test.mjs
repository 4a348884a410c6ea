// Contract of the reports family as the archive and the report editor use it: 16-row pages,
// versions with a limit, saves in place and as new versions, and the refusals of another
// user's report and of unreadable bodies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchSeeded, backendCall, resetBackend } from './seeded.mjs';

let s, rad, qc;
before(async () => ({ s, tokens: { radiologist: rad, qc_reviewer: qc } } = await launchSeeded(['radiologist', 'qc_reviewer'])));
after(() => s.stop());

const call = (path, { token = rad, ...opts } = {}) => backendCall(s, path, { token, ...opts });

test('archive pages of 16, newest first, and a report with its last five versions', async () => {
  await resetBackend(s);
  const ids = [];
  for (let i = 1; i <= 18; i++) ids.push((await call('/api/v2/reports', { method: 'POST', body: { title: `CT Brain ${i}`, transcript: 't', restructure_report: `v1 of ${i}` } })).body.report_id);
  const p1 = await call('/api/v2/reports?page=1&page_size=16');
  assert.equal(p1.body.reports.length, 16);
  assert.equal(p1.body.reports[0].report_id, ids.at(-1));
  assert.equal(p1.body.pagination.total, 18);
  assert.equal(p1.body.pagination.total_pages, 2);
  assert.deepEqual((await call('/api/v2/reports?page=2&page_size=16')).body.reports.map((r) => r.report_id), [ids[1], ids[0]]);

  const id = ids[0];
  for (let n = 2; n <= 7; n++) assert.equal((await call(`/api/v2/reports/${id}/versions`, { method: 'POST', body: { restructure_report: `v${n}` } })).body.version_number, n);
  // Saving in place changes the latest version only.
  assert.equal((await call(`/api/v2/reports/${id}`, { method: 'PUT', body: { restructure_report: 'v7 edited' } })).status, 200);
  const versions = await call(`/api/v2/reports/${id}/versions?limit=5`);
  assert.equal(versions.body.total_versions, 7);
  assert.deepEqual(versions.body.versions.map((v) => [v.version_number, v.restructure_report]), [[7, 'v7 edited'], [6, 'v6'], [5, 'v5'], [4, 'v4'], [3, 'v3']]);
  assert.equal((await call(`/api/v2/reports/${id}`)).body.latest_version.version_number, 7);
});

test("another user's report and unreadable bodies are refused", async () => {
  const mine = (await call('/api/v2/reports', { method: 'POST', body: { transcript: 'x', restructure_report: 'mine' } })).body.report_id;
  const cases = [
    [`/api/v2/reports/${mine}/versions`, { token: qc }, 404],
    [`/api/v2/reports/${mine}/versions`, { token: qc, method: 'POST', body: { restructure_report: 'theirs' } }, 404],
    [`/api/v2/reports/${mine}`, { method: 'PUT', raw: '{"restructure_report": ' }, 400],
    [`/api/v2/reports/${mine}/versions`, { method: 'POST', raw: 'not json' }, 400],
    [`/api/v2/reports/${mine}/versions`, { method: 'POST', body: { restructure_report: 7 } }, 422],
    ['/api/v2/reports?page_size=1000', {}, 422],
  ];
  for (const [path, init, status] of cases) assert.equal((await call(path, init)).status, status, `${init.method ?? 'GET'} ${path} ${init.raw ?? ''}`);
  // Nothing of the refused calls reached the report.
  const v = await call(`/api/v2/reports/${mine}/versions`);
  assert.deepEqual(v.body.versions.map((x) => x.restructure_report), ['mine']);
  assert.ok(!(await call('/api/v2/reports?page_size=100', { token: qc })).body.reports.some((r) => r.report_id === mine));
});

test('the whole-report regeneration rebuilds the stored report from its dictation and stores it', async () => {
  const transcript = 'CT brain plain. 45 year old male. Small lesion in the left frontal lobe.';
  const made = await call('/api/v2/reports', { method: 'POST', body: { title: 'CT Brain', transcript, restructure_report: 'edited by hand' } });
  const id = made.body.report_id;
  const answer = await call('/api/v2/report-regeneration/regenerate-report', { method: 'POST', body: { user_input: 'rewrite it', report_id: id, user_id: 'x', template_id: null } });
  assert.equal(answer.status, 200);
  assert.match(answer.body.restructure_report, /Small lesion in the left frontal lobe\./);
  const stored = await call(`/api/v2/reports/${id}/versions?limit=1`);
  assert.equal(stored.body.versions[0].restructure_report, answer.body.restructure_report);
  // Another user's report is not rebuilt.
  const refused = await call('/api/v2/report-regeneration/regenerate-report', { token: qc, method: 'POST', body: { user_input: 'x', report_id: id, user_id: 'x', template_id: null } });
  assert.ok([403, 404].includes(refused.status), `status ${refused.status}`);
});
