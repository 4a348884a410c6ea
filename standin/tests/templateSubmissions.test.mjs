// The template submissions the onboarding journey sends: pasted text and uploaded files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchStandins } from '../launch.mjs';
import { seedUsers } from '../seed.mjs';

let s;
before(async () => {
  s = await launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0 });
});
after(() => s.stop());

async function tokenOf(user) {
  const r = await fetch(`${s.urls.identity}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: user.email, password: user.password, returnSecureToken: true }),
  });
  return (await r.json()).idToken;
}
const base = () => `${s.urls.backend}/api/v2/template-submissions`;

test('pasted text is kept for its sender; blank text 422, bad JSON 400, no token 401', async () => {
  const token = await tokenOf(seedUsers[0]);
  const post = (body, headers = {}) =>
    fetch(`${base()}/paste`, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, ...headers }, body });
  const ok = await post(JSON.stringify({ text: 'FINDINGS\nLungs clear.' }));
  assert.equal(ok.status, 201);
  const [sub] = (await ok.json()).submissions;
  assert.equal(sub.kind, 'paste');
  const row = s.backend.db.prepare('SELECT user_id FROM template_submissions WHERE id = ?').get(sub.id);
  assert.equal(row.user_id, seedUsers[0].uid);
  assert.equal((await post(JSON.stringify({ text: '   ' }))).status, 422);
  assert.equal((await post(JSON.stringify({ text: 5 }))).status, 422);
  assert.equal((await post('{broken')).status, 400);
  assert.equal((await fetch(`${base()}/paste`, { method: 'POST', body: '{"text":"x"}' })).status, 401);
});

test('an upload keeps one submission per part named "files", with its name and size', async () => {
  const token = await tokenOf(seedUsers[0]);
  const form = new FormData();
  form.append('files', new Blob(['abc']), 'one.txt');
  form.append('files', new Blob([new Uint8Array(2048)]), 'two.docx');
  form.append('other', 'ignored');
  const r = await fetch(`${base()}/upload`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  assert.equal(r.status, 201);
  const names = (await r.json()).submissions.map((x) => [x.file_name, x.size]);
  assert.deepEqual(names, [
    ['one.txt', 3],
    ['two.docx', 2048],
  ]);
  const empty = new FormData();
  empty.append('other', 'x');
  assert.equal((await fetch(`${base()}/upload`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: empty })).status, 422);
  const json = await fetch(`${base()}/upload`, { method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: '{}' });
  assert.equal(json.status, 415);
});
