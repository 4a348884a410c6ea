// Contract of the library's stand-in routes: templates (system ones read-only), template
// submissions, the study catalogue and referring physicians, owner-scoped.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchSeeded } from './seeded.mjs';

let s, rad, admin, qc;
before(async () => ({ s, tokens: { radiologist: rad, admin, qc_reviewer: qc } } = await launchSeeded(['radiologist', 'admin', 'qc_reviewer'])));
after(() => s.stop());

const call = async (method, path, token, body, headers = {}) => {
  const init = { method, headers: { Authorization: `Bearer ${token}`, ...headers } };
  if (body !== undefined) {
    init.body = typeof body === 'string' || body instanceof FormData ? body : JSON.stringify(body);
    if (!(body instanceof FormData)) init.headers['Content-Type'] = 'application/json';
  }
  const r = await fetch(s.urls.backend + path, init);
  const text = await r.text();
  return { status: r.status, body: text ? JSON.parse(text) : null };
};

const template = (over = {}) => ({ name: 'Elbow MRI', study_fk: 10, description: 'Elbow', protocol: null, structure: { sections: ['Findings', 'Impression'] }, referring_physician_fk: null, ...over });

test('the seeded library: system templates with their sections and studies for every modality', async () => {
  const sys = await call('GET', '/api/v2/templates/system?page=1&page_size=100&is_active=true', rad);
  assert.equal(sys.status, 200);
  const names = sys.body.templates.map((t) => t.name);
  for (const n of ['CT Abdomen and Pelvis with Contrast', 'MRI Shoulder', 'USG Thyroid', 'X-Ray Wrist']) assert.ok(names.includes(n), n);
  assert.ok(sys.body.templates.every((t) => t.is_system_template && t.user_id === null && t.structure.sections.length >= 3));
  const studies = await call('GET', '/api/v2/studies', rad);
  assert.deepEqual([...new Set(studies.body.studies.map((x) => x.modality))].sort(), ['CT', 'MAMMO', 'MRI', 'NM', 'USG', 'XRAY']);
  const ct = await call('GET', '/api/v2/studies?modality=CT', rad);
  assert.ok(ct.body.studies.length > 3 && ct.body.studies.every((x) => x.modality === 'CT'));
  assert.equal((await call('GET', '/api/v2/studies?modality=CT%27%20OR%201=1', rad)).status, 422);
});

test('system templates are read-only for everyone; another user\'s template is not found', async () => {
  const sys = (await call('GET', '/api/v2/templates/system?page_size=1', rad)).body.templates[0];
  for (const token of [rad, admin]) {
    assert.equal((await call('PUT', `/api/v2/templates/${sys.id}`, token, { name: 'Mine now' })).status, 403);
    assert.equal((await call('DELETE', `/api/v2/templates/${sys.id}`, token)).status, 403);
  }
  assert.equal((await call('GET', `/api/v2/templates/${sys.id}`, qc)).status, 200);
  const own = await call('POST', '/api/v2/templates', rad, template());
  assert.equal(own.status, 201);
  assert.deepEqual(own.body.structure, { sections: ['Findings', 'Impression'] });
  for (const [m, body] of [['GET'], ['PUT', { name: 'x' }], ['DELETE']]) {
    assert.equal((await call(m, `/api/v2/templates/${own.body.id}`, admin, body)).status, 404, m);
  }
  assert.equal((await call('DELETE', `/api/v2/templates/${own.body.id}`, rad)).status, 204);
});

test('template bodies are checked: bad JSON 400, missing or wrong fields 422', async () => {
  assert.equal((await call('POST', '/api/v2/templates', rad, '{"name":')).status, 400);
  for (const bad of [{ name: '  ' }, { structure: { sections: 'a,b' } }, { study_fk: 99999 }, { study_fk: '1' }, { protocol: 3 }]) {
    const r = await call('POST', '/api/v2/templates', rad, template(bad));
    assert.equal(r.status, 422, JSON.stringify(bad));
    assert.equal(typeof r.body.detail, 'string');
  }
});

test('template submissions store what they received', async () => {
  const paste = await call('POST', '/api/v2/template-submissions/paste', rad, { text: 'CT KUB\nNo calculus.' });
  assert.equal(paste.status, 201);
  assert.equal(paste.body.status, 'received');
  assert.equal((await call('POST', '/api/v2/template-submissions/paste', rad, { text: ' ' })).status, 422);
  const form = new FormData();
  form.append('files', new Blob(['one']), 'a.txt');
  form.append('files', new Blob(['three']), 'b.docx');
  form.append('other', 'ignored');
  const up = await call('POST', '/api/v2/template-submissions/upload', rad, form);
  assert.equal(up.status, 201);
  assert.deepEqual(up.body.files.map((f) => [f.filename, f.size]), [['a.txt', 3], ['b.docx', 5]]);
  assert.equal((await call('POST', '/api/v2/template-submissions/upload', rad, { files: [] })).status, 415);
  const none = new FormData();
  none.append('other', 'x');
  assert.equal((await call('POST', '/api/v2/template-submissions/upload', rad, none)).status, 422);
  const rows = s.backend.db.prepare('SELECT kind, text FROM template_submissions ORDER BY id').all();
  assert.deepEqual(rows, [{ kind: 'paste', text: 'CT KUB\nNo calculus.' }, { kind: 'upload', text: null }]);
});

test('physicians: owner-scoped, notes replaced by a list and kept by null, deleted outright', async () => {
  const list = await call('GET', '/api/v2/physicians?page=1&page_size=12&is_active=true', rad);
  assert.equal(list.status, 200);
  assert.ok(list.body.physicians.length >= 3);
  assert.deepEqual(Object.keys(list.body.pagination).sort(), ['has_next', 'has_prev', 'page', 'page_size', 'total', 'total_pages']);
  assert.ok(list.body.physicians.some((p) => p.study_note_count === 2));
  assert.deepEqual((await call('GET', '/api/v2/physicians', admin)).body.physicians, []);

  const made = await call('POST', '/api/v2/physicians', rad, { name: ' Dr. New ', sub_specialty: null, general_notes: null, study_notes: [{ study_fk: 2, note: 'Contrast phase please.' }] });
  assert.equal(made.status, 201);
  assert.deepEqual([made.body.name, made.body.study_notes], ['Dr. New', [{ study_fk: 2, note: 'Contrast phase please.' }]]);
  const id = made.body.id;
  assert.ok((await call('GET', '/api/v2/physicians/all', rad)).body.some((p) => p.id === id && 'sub_specialty' in p));
  const kept = await call('PUT', `/api/v2/physicians/${id}`, rad, { name: 'Dr. New', sub_specialty: 'Neurology', general_notes: null, study_notes: null });
  assert.equal(kept.body.study_notes.length, 1);
  const cleared = await call('PUT', `/api/v2/physicians/${id}`, rad, { name: 'Dr. New', sub_specialty: 'Neurology', general_notes: null, study_notes: [] });
  assert.deepEqual(cleared.body.study_notes, []);
  assert.equal((await call('POST', '/api/v2/physicians', rad, { name: '' })).status, 422);
  assert.equal((await call('POST', '/api/v2/physicians', rad, { name: 'x', study_notes: [{ study_fk: 2, note: ' ' }] })).status, 422);
  for (const [m, body] of [['GET'], ['PUT', { name: 'x' }], ['DELETE']]) {
    assert.equal((await call(m, `/api/v2/physicians/${id}`, admin, body)).status, 404, m);
  }
  assert.equal((await call('DELETE', `/api/v2/physicians/${id}`, rad)).status, 204);
  assert.equal((await call('GET', `/api/v2/physicians/${id}`, rad)).status, 404);
});

test('macros: own and system lists, read-only system macros, deactivation, and a PUT without the physician keeps the link', async () => {
  const sys = await call('GET', '/api/v2/macros/system?page=1&page_size=100&is_active=true', rad);
  assert.ok(sys.body.macros.some((m) => m.pathology === 'Pneumonia' && m.study_count === 2));
  const sysId = sys.body.macros[0].id;
  assert.equal((await call('GET', `/api/v2/macros/${sysId}`, admin)).status, 200);
  assert.equal((await call('PUT', `/api/v2/macros/${sysId}`, rad, { pathology: 'x', standard_description: 'y' })).status, 403);
  assert.equal((await call('PATCH', `/api/v2/macros/${sysId}/deactivate`, rad)).status, 403);

  const physician = (await call('GET', '/api/v2/physicians/all', rad)).body[0].id;
  const made = await call('POST', '/api/v2/macros', rad, { pathology: ' Gallstones ', standard_description: 'Echogenic foci with shadowing.', study_ids: [3], referring_physician_fk: physician });
  assert.equal(made.status, 201);
  assert.deepEqual([made.body.pathology, made.body.referring_physician_fk, made.body.studies.map((x) => x.id)], ['Gallstones', physician, [3]]);
  const id = made.body.id;
  const put = await call('PUT', `/api/v2/macros/${id}`, rad, { pathology: 'Gallstones', standard_description: 'Multiple calculi.', study_ids: null });
  assert.deepEqual([put.body.referring_physician_fk, put.body.studies, put.body.standard_description], [physician, [], 'Multiple calculi.']);
  const unlinked = await call('PUT', `/api/v2/macros/${id}`, rad, { pathology: 'Gallstones', standard_description: 'Multiple calculi.', study_ids: null, referring_physician_fk: null });
  assert.equal(unlinked.body.referring_physician_fk, null);

  for (const bad of [{ pathology: ' ' }, { standard_description: '' }, { study_ids: ['1'] }, { study_ids: [99999] }, { referring_physician_fk: 99999 }]) {
    const r = await call('POST', '/api/v2/macros', rad, { pathology: 'p', standard_description: 'd', ...bad });
    assert.equal(r.status, 422, JSON.stringify(bad));
  }
  for (const [m, path, body] of [['GET', ''], ['PUT', '', { pathology: 'p', standard_description: 'd' }], ['PATCH', '/deactivate']]) {
    assert.equal((await call(m, `/api/v2/macros/${id}${path}`, admin, body)).status, 404, m + path);
  }
  const off = await call('PATCH', `/api/v2/macros/${id}/deactivate`, rad);
  assert.deepEqual(off.body, { message: 'Macro deactivated', macro_id: id, is_active: false });
  const active = await call('GET', '/api/v2/macros?page=1&page_size=100&is_active=true', rad);
  assert.ok(!active.body.macros.some((m) => m.id === id));
  assert.equal((await call('PATCH', `/api/v2/macros/${id}/activate`, rad)).body.is_active, true);
});
