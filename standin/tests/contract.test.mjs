// Contract of the stand-ins over real loopback HTTP.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchStandins } from '../launch.mjs';
import { signToken, tokenSecret } from '../lib/jwt.mjs';
import { seedUsers } from '../seed.mjs';

let s;
before(async () => {
  s = await launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0 });
});
after(() => s.stop());

const api = (path, init = {}) => fetch(s.urls.backend + path, init);
const toolkit = (op, body) =>
  fetch(`${s.urls.identity}/identitytoolkit.googleapis.com/v1/accounts:${op}?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });

async function signIn(role) {
  const u = seedUsers.find((x) => x.role === role);
  const r = await toolkit('signInWithPassword', { email: u.email, password: u.password, returnSecureToken: true });
  assert.equal(r.status, 200);
  return (await r.json()).idToken;
}
const bearer = (t) => ({ Authorization: `Bearer ${t}` });

test('health answers without a token; everything else needs a valid, unexpired one', async () => {
  assert.equal((await api('/health')).status, 200);
  const now = Math.floor(Date.now() / 1000);
  const claims = {
    iss: 'https://securetoken.google.com/quorel-local',
    aud: 'quorel-local',
    sub: seedUsers[0].uid,
    user_id: seedUsers[0].uid,
    iat: now - 7200,
    exp: now - 3600,
  };
  const expired = signToken(claims, tokenSecret());
  const forged = signToken({ ...claims, exp: now + 3600 }, 'not-the-secret');
  const otherProject = signToken({ ...claims, exp: now + 3600, aud: 'other', iss: 'https://securetoken.google.com/other' }, tokenSecret());
  assert.equal((await api('/api/v2/auth/me', { headers: bearer(signToken({ ...claims, exp: now + 3600 }, tokenSecret())) })).status, 200);
  for (const headers of [{}, bearer(expired), bearer(forged), bearer(otherProject), bearer('garbage'), { Authorization: 'Basic abc' }]) {
    const r = await api('/api/v2/auth/me', { headers });
    assert.equal(r.status, 401, JSON.stringify(headers));
    assert.ok((await r.json()).detail);
  }
  assert.equal((await api('/api/v2/auth/me', { headers: bearer(await signIn('radiologist')) })).status, 200);
});

test('role families: insights for admin, QC for qc_reviewer and admin', async () => {
  const [rad, qc, admin] = await Promise.all(['radiologist', 'qc_reviewer', 'admin'].map(signIn));
  const cases = [
    [rad, '/api/v5/insights/overview', 403],
    [qc, '/api/v5/insights/overview', 403],
    [admin, '/api/v5/insights/overview', 404],
    [rad, '/api/v5/qc-review/history', 403],
    [qc, '/api/v5/qc-review/history', 404],
    [admin, '/api/v5/qc-review/history', 404],
  ];
  for (const [token, path, status] of cases) assert.equal((await api(path, { headers: bearer(token) })).status, status, path);
});

test('bad input: malformed JSON gives 400 with detail, ids are validated', async () => {
  const t = await signIn('radiologist');
  const r = await api('/api/v2/templates', { method: 'POST', headers: bearer(t), body: '{"name": ' });
  assert.equal(r.status, 400);
  assert.equal((await r.json()).detail, 'Malformed JSON body');
  for (const id of ['1%20OR%201%3D1', '0', '-1', 'abc', '1.5']) {
    assert.equal((await api(`/api/v2/templates/${id}`, { headers: bearer(t) })).status, 422, id);
  }
  // Injection text stays data.
  const created = await api('/api/v2/templates', {
    method: 'POST',
    headers: bearer(t),
    body: JSON.stringify({ name: "x'); DROP TABLE templates; --", structure: { sections: ['A'] } }),
  });
  assert.equal(created.status, 201);
  assert.equal((await created.json()).name, "x'); DROP TABLE templates; --");
  assert.equal((await api('/api/v2/templates', { headers: bearer(t) })).status, 200);
});

test('templates: paging, single, update, delete and other users', async () => {
  await fetch(s.urls.backend.replace('/agentic', '') + '/__control/reset', { method: 'POST' });
  const t = await signIn('radiologist');
  const q = await signIn('qc_reviewer');
  const list = await (await api('/api/v2/templates?page=1&page_size=100&is_active=true', { headers: bearer(t) })).json();
  assert.deepEqual(list.pagination, { total: 3, page: 1, page_size: 100, total_pages: 1 });
  const sys = await (await api('/api/v2/templates/system', { headers: bearer(t) })).json();
  assert.ok(sys.templates.every((x) => x.is_system_template));
  const id = list.templates[0].id;
  const upd = await api(`/api/v2/templates/${id}`, {
    method: 'PUT',
    headers: bearer(t),
    body: JSON.stringify({ name: 'Renamed', structure: { sections: ['One', 'Two'] } }),
  });
  assert.deepEqual((await upd.json()).structure, { sections: ['One', 'Two'] });
  assert.equal((await api(`/api/v2/templates/${id}`, { headers: bearer(q) })).status, 404);
  assert.equal((await api(`/api/v2/templates/${id}`, { method: 'DELETE', headers: bearer(t) })).status, 204);
  assert.equal((await api(`/api/v2/templates/${id}`, { headers: bearer(t) })).status, 404);
});

test('a request or preflight carrying X-Timeout-Ms is logged for tests to find', async () => {
  const root = s.urls.backend.replace('/agentic', '');
  await fetch(root + '/__control/reset', { method: 'POST' });
  await api('/health', { headers: { 'X-Timeout-Ms': '5' } });
  await api('/health', { method: 'OPTIONS', headers: { Origin: 'http://localhost:1', 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'x-timeout-ms' } });
  const { hits } = await (await fetch(root + '/__control/timeout-header')).json();
  assert.deepEqual(hits.map((h) => h.method), ['GET', 'OPTIONS']);
});

test('CORS: the app origin and loopback test origins, nothing else', async () => {
  const pre = (origin) =>
    api('/api/v2/auth/me', {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization,content-type' },
    });
  for (const o of ['quorel://localhost', 'http://localhost:5173', 'http://127.0.0.1:4000']) {
    const r = await pre(o);
    assert.equal(r.headers.get('access-control-allow-origin'), o);
    assert.match(r.headers.get('access-control-allow-headers'), /Authorization/);
  }
  assert.equal((await pre('https://evil.example')).headers.get('access-control-allow-origin'), null);
});

test('identity: error codes, refresh, lookup, delete', async () => {
  const seeded = seedUsers[0];
  const err = async (r) => (await r.json()).error.message;
  assert.equal(await err(await toolkit('signUp', { email: seeded.email, password: 'whatever1' })), 'EMAIL_EXISTS');
  assert.equal(await err(await toolkit('signUp', { email: 'new@quorel.test', password: '123' })), 'WEAK_PASSWORD : Password should be at least 6 characters');
  assert.equal(await err(await toolkit('signUp', { email: 'not-an-email', password: '123456' })), 'INVALID_EMAIL');
  assert.equal(await err(await toolkit('signInWithPassword', { email: seeded.email, password: 'wrong' })), 'INVALID_PASSWORD');
  assert.equal(await err(await toolkit('signInWithPassword', { email: 'nobody@quorel.test', password: 'x' })), 'EMAIL_NOT_FOUND');

  const up = await (await toolkit('signUp', { email: 'fresh@quorel.test', password: 'secret12', returnSecureToken: true })).json();
  const claims = JSON.parse(Buffer.from(up.idToken.split('.')[1], 'base64url').toString());
  for (const k of ['iss', 'aud', 'sub', 'user_id', 'email', 'iat', 'exp']) assert.ok(k in claims, k);
  const refreshed = await fetch(`${s.urls.identity}/securetoken.googleapis.com/v1/token?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: `grant_type=refresh_token&refresh_token=${encodeURIComponent(up.refreshToken)}`,
  });
  const rj = await refreshed.json();
  assert.equal(rj.user_id, up.localId);
  assert.equal((await api('/api/v2/auth/login', { method: 'POST', headers: bearer(rj.id_token), body: JSON.stringify({ id_token: rj.id_token }) })).status, 200);
  const look = await (await toolkit('lookup', { idToken: rj.id_token })).json();
  assert.equal(look.users[0].email, 'fresh@quorel.test');
  assert.equal((await toolkit('delete', { idToken: rj.id_token })).status, 200);
  assert.equal(await err(await toolkit('signInWithPassword', { email: 'fresh@quorel.test', password: 'secret12' })), 'EMAIL_NOT_FOUND');
});

test('collector records each post and answers 204; malformed JSON 400', async () => {
  const post = (path, body) => fetch(s.urls.collector + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
  assert.equal((await post('/api/v1/events/batch', JSON.stringify({ events: [{ event_type: 'x' }] }))).status, 204);
  assert.equal((await post('/api/v1/events/edit', '{"a":1}')).status, 204);
  assert.equal((await post('/api/v1/events', '{oops')).status, 400);
  const { received } = await (await fetch(s.urls.collector + '/__control/events')).json();
  assert.deepEqual(received.map((r) => r.path), ['/api/v1/events/batch', '/api/v1/events/edit']);
});
