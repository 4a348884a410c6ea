// Contract of the back-end stand-in's reports family and report streams over loopback HTTP.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchSeeded, backendCall, resetBackend } from './seeded.mjs';

let s, rad, qc;
before(async () => ({ s, tokens: { radiologist: rad, qc_reviewer: qc } } = await launchSeeded(['radiologist', 'qc_reviewer'])));
after(() => s.stop());

const api = (path, { token = rad, ...opts } = {}) => backendCall(s, path, { token, ...opts });
const script = (body) => fetch(`${s.urls.backend}/api/test/streams/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.json());

/** A stream answer as the reads delivered it, to see chunking and line ends. */
async function rawStream(path, body, token = rad) {
  const r = await fetch(s.urls.backend + path, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: JSON.stringify(body) });
  const reader = r.body.getReader();
  const decoder = new TextDecoder();
  const chunks = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    chunks.push(decoder.decode(value));
  }
  return { chunks, text: chunks.join('') };
}

/** The data lines of a stream answer, parsed. */
async function events(path, body, token = rad) {
  const r = await fetch(s.urls.backend + path, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify(body) });
  assert.equal(r.status, 200);
  assert.match(r.headers.get('content-type'), /text\/event-stream/);
  const text = await r.text();
  return text.split(/\r?\n/).filter((l) => l.startsWith('data: ')).map((l) => JSON.parse(l.slice(6)));
}

test('reports: create, get, list with pagination newest first, update, versions, delete', async () => {
  await resetBackend(s);
  const ids = [];
  for (let i = 1; i <= 3; i++) {
    const r = await api('/api/v2/reports', { method: 'POST', body: { title: `R${i}`, transcript: `t${i}`, age: 40 + i, gender: 'female', restructure_report: `text ${i}` } });
    assert.equal(r.status, 201);
    assert.equal(r.body.latest_version.version_number, 1);
    ids.push(r.body.report_id);
  }
  const page1 = await api('/api/v2/reports?page=1&page_size=2');
  assert.deepEqual(page1.body.reports.map((x) => x.report_id), [ids[2], ids[1]]);
  assert.deepEqual(page1.body.pagination, { page: 1, page_size: 2, total: 3, total_pages: 2, has_next: true, has_prev: false });
  const page2 = await api('/api/v2/reports?page=2&page_size=2');
  assert.deepEqual(page2.body.reports.map((x) => x.report_id), [ids[0]]);

  const one = await api(`/api/v2/reports/${ids[0]}`);
  assert.equal(one.status, 200);
  for (const k of ['report_id', 'title', 'transcript', 'age', 'gender', 'created_at', 'updated_at', 'latest_version']) assert.ok(k in one.body, k);
  for (const k of ['version_id', 'version_number', 'version_label', 'restructure_report', 'findings', 'template_id', 'diagnosis_tags']) assert.ok(k in one.body.latest_version, k);

  assert.equal((await api(`/api/v2/reports/${ids[0]}`, { method: 'PUT', body: { restructure_report: 'edited' } })).status, 200);
  assert.equal((await api(`/api/v2/reports/${ids[0]}`)).body.latest_version.restructure_report, 'edited');

  const v2 = await api(`/api/v2/reports/${ids[0]}/versions`, { method: 'POST', body: { restructure_report: 'second' } });
  assert.equal(v2.status, 201);
  assert.equal(v2.body.version_number, 2);
  const list = await api(`/api/v2/reports/${ids[0]}/versions?limit=5`);
  assert.equal(list.body.total_versions, 2);
  assert.deepEqual(list.body.versions.map((v) => [v.version_number, v.restructure_report]), [[2, 'second'], [1, 'edited']]);
  assert.equal((await api(`/api/v2/reports/${ids[0]}/versions?limit=1`)).body.versions.length, 1);

  assert.equal((await api(`/api/v2/reports/${ids[0]}`, { method: 'DELETE' })).status, 204);
  assert.equal((await api(`/api/v2/reports/${ids[0]}`)).status, 404);
});

test('reports: refusals', async () => {
  const mine = (await api('/api/v2/reports', { method: 'POST', body: { transcript: 'x' } })).body.report_id;
  const cases = [
    [{ path: '/api/v2/reports', token: null }, 401],
    [{ path: `/api/v2/reports/${mine}`, token: qc }, 404], // another user's report is not revealed
    [{ path: `/api/v2/reports/${mine}`, token: qc, method: 'PUT', body: { restructure_report: 'x' } }, 404],
    [{ path: `/api/v2/reports/${mine}`, token: qc, method: 'DELETE' }, 404],
    [{ path: '/api/v2/reports/0' }, 422],
    [{ path: '/api/v2/reports/1%20OR%201=1' }, 422],
    [{ path: '/api/v2/reports?page=0' }, 422],
    [{ path: `/api/v2/reports/${mine}`, method: 'PUT', body: {} }, 422],
    [{ path: '/api/v2/reports', method: 'POST', body: { age: 'old' } }, 422],
  ];
  for (const [{ path, ...init }, status] of cases) assert.equal((await api(path, init)).status, status, `${init.method ?? 'GET'} ${path}`);
  assert.equal((await api(`/api/v2/reports/${mine}`)).status, 200);
});

test('generation without a script plays the pipeline and stores its report', async () => {
  const got = await events('/api/v3/report-generation/generate-report-stream', { transcript_text: 'two point five mm', report_id: 0, user_id: 'u' });
  const kinds = got.map((e) => e.event);
  assert.equal(kinds[0], 'report_id');
  assert.equal(kinds.at(-1), 'done');
  for (const k of ['node_complete', 'report_shell', 'observation_line', 'observations_done', 'impression_advice']) assert.ok(kinds.includes(k), k);
  const id = got[0].data.report_id;
  const extractor = got.find((e) => e.node === 'extractor');
  assert.deepEqual(Object.keys(extractor.data.patient_metadata).sort(), ['age', 'gender']);
  assert.ok(extractor.data.template.mod_study_name);
  const store = got.find((e) => e.node === 'format_and_store');
  assert.equal(got.at(-1).data.report_id, id);
  const saved = await api(`/api/v2/reports/${id}`);
  assert.equal(saved.body.transcript, 'two point five mm');
  assert.equal(saved.body.latest_version.restructure_report, store.data.restructure_report);

  const resumed = await events('/api/v3/report-generation/resume-template-selection-stream', { report_id: id, selected_template_id: 2 });
  assert.equal(resumed.at(-1).event, 'done');
  const surgical = await events('/api/v3/report-regeneration/surgical-regenerate-stream', { user_input: 'add a note', report_id: id, user_id: 'u' });
  assert.deepEqual(surgical.map((e) => e.event), ['change_analysis', 'section_complete', 'node_complete', 'done']);
  assert.equal((await fetch(`${s.urls.backend}/api/v3/report-regeneration/full-regenerate-stream`, { method: 'POST', body: '{}' })).status, 401);
});

test('scripted streams: presets, CRLF, split chunks, substitution, failures, silence', async () => {
  const gen = '/api/v3/report-generation/generate-report-stream';
  const body = { transcript_text: 'CT brain', report_id: 0, user_id: 'u' };

  await script({ stream: 'generate-report-stream', preset: 'template_selection' });
  const tpl = await events(gen, body);
  assert.deepEqual(tpl.map((e) => e.event), ['report_id', 'interrupt']);
  assert.equal(tpl[1].data.interrupt_data.type, 'template_selection_input');
  assert.ok(tpl[1].data.interrupt_data.filtered_templates.length > 0);
  assert.equal(tpl[1].data.report_id, tpl[0].data.report_id);

  await script({ stream: 'generate-report-stream', preset: 'missing_details' });
  const det = await events(gen, body);
  assert.deepEqual(det[1].data.interrupt_data, { type: 'age_gender_study_input', missing_fields: ['study_name', 'gender'], current_transcript: 'CT brain' });

  await script({ stream: 'generate-report-stream', preset: 'error' });
  assert.deepEqual((await events(gen, body)).at(-1), { event: 'error', message: 'Pipeline failed' });
  await script({ stream: 'generate-report-stream', preset: 'no_terminal' });
  assert.notEqual((await events(gen, body)).at(-1).event, 'done');

  await script({ stream: 'generate-report-stream', events: [{ event: 'done', data: { report_id: '$REPORT_ID' } }], crlf: true, chunkSize: 7, gapMs: 3 });
  const raw = await rawStream(gen, body);
  assert.match(raw.text, /^data: \{"event":"done","data":\{"report_id":\d+\}\}\r\n\r\n$/);
  assert.ok(raw.chunks.length > 3, `expected split chunks, got ${raw.chunks.length}`);

  await script({ stream: 'generate-report-stream', status: 500, body: { detail: 'Pipeline down' } });
  const failed = await fetch(s.urls.backend + gen, { method: 'POST', headers: { Authorization: `Bearer ${rad}` }, body: JSON.stringify(body) });
  assert.equal(failed.status, 500);
  assert.deepEqual(await failed.json(), { detail: 'Pipeline down' });

  await script({ stream: 'generate-report-stream', preset: 'silence' });
  const ac = new AbortController();
  const r = await fetch(s.urls.backend + gen, { method: 'POST', headers: { Authorization: `Bearer ${rad}` }, body: JSON.stringify(body), signal: ac.signal });
  const reader = r.body.getReader();
  const first = new TextDecoder().decode((await reader.read()).value);
  assert.match(first, /"report_id"/);
  const next = await Promise.race([reader.read().then(() => 'more'), new Promise((res) => setTimeout(() => res('silent'), 150))]);
  assert.equal(next, 'silent');
  ac.abort();

  assert.equal((await fetch(`${s.urls.backend}/api/test/streams/script`, { method: 'POST', body: JSON.stringify({ stream: 'nope' }) })).status, 422);
});
