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
    [qc, '/api/v5/qc-review/nowhere', 404],
    [admin, '/api/v5/qc-review/nowhere', 404],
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
  // An unknown address and a wrong password read the same, as with enumeration protection.
  assert.equal(await err(await toolkit('signInWithPassword', { email: seeded.email, password: 'wrong' })), 'INVALID_LOGIN_CREDENTIALS');
  assert.equal(await err(await toolkit('signInWithPassword', { email: 'nobody@quorel.test', password: 'x' })), 'INVALID_LOGIN_CREDENTIALS');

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
  assert.equal(await err(await toolkit('signInWithPassword', { email: 'fresh@quorel.test', password: 'secret12' })), 'INVALID_LOGIN_CREDENTIALS');
});

test('identity: repeated failed sign-ins lock the address, even for the right password; a reset unlocks it', async () => {
  const u = seedUsers.find((x) => x.role === 'qc_reviewer');
  const err = async (r) => (await r.json()).error?.message ?? 'ok';
  const answers = [];
  for (let i = 0; i < 6; i++) answers.push(await err(await toolkit('signInWithPassword', { email: u.email, password: `wrong-${i}` })));
  answers.push(await err(await toolkit('signInWithPassword', { email: u.email.toUpperCase(), password: u.password })));
  assert.deepEqual(answers.slice(0, 5), Array(5).fill('INVALID_LOGIN_CREDENTIALS'));
  for (const a of answers.slice(5)) assert.match(a, /^TOO_MANY_ATTEMPTS_TRY_LATER : /);
  await fetch(`${s.urls.identity}/__control/reset`, { method: 'POST' });
  assert.equal(await err(await toolkit('signInWithPassword', { email: u.email, password: u.password })), 'ok');
});

test('collector records each post and answers 204; malformed JSON 400', async () => {
  const post = (path, body) => fetch(s.urls.collector + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
  assert.equal((await post('/api/v1/events/batch', JSON.stringify({ events: [{ event_type: 'x' }] }))).status, 204);
  assert.equal((await post('/api/v1/events/edit', '{"a":1}')).status, 204);
  assert.equal((await post('/api/v1/events', '{oops')).status, 400);
  const { received } = await (await fetch(s.urls.collector + '/__control/events')).json();
  assert.deepEqual(received.map((r) => r.path), ['/api/v1/events/batch', '/api/v1/events/edit']);
});

test('valid JSON that is not an object, and stored preferences of the wrong shape, get a 400 or 422 naming the field', async () => {
  const token = await signIn('radiologist');
  const json = (method, path, text, auth = true) =>
    api(path, { method, headers: { 'Content-Type': 'application/json', ...(auth ? bearer(token) : {}) }, body: text });
  const cases = [
    ['POST', '/api/v2/auth/login', 'null'],
    ['POST', '/api/v2/auth/login', '[]'],
    ['PUT', '/api/v2/auth/profile', '"text"'],
    ['PUT', '/api/v2/auth/profile', '42'],
    ['POST', '/api/v2/templates', 'null'],
    ['PUT', '/api/v2/templates/1', '"x"'],
    ['POST', '/api/v2/reports', 'true'],
  ];
  for (const [method, path, text] of cases) {
    const r = await json(method, path, text);
    assert.equal(r.status, 400, `${method} ${path} ${text}`);
    assert.match((await r.json()).detail, /^body: /);
  }
  const prefs = async (report_prefs) => {
    const r = await json('PUT', '/api/v2/auth/profile', JSON.stringify({ onboarding: { report_prefs } }));
    return [r.status, (await r.json()).detail];
  };
  assert.deepEqual(await prefs('concise'), [422, 'Invalid onboarding.report_prefs']);
  assert.deepEqual(await prefs({ impression: 'concise', normals: 'brief', advice: 'maybe' }), [422, 'Invalid onboarding.report_prefs.advice']);
  assert.deepEqual(await prefs({ impression: 'concise', normals: 'brief' }), [422, 'Invalid onboarding.report_prefs.advice']);
  const ok = await json('PUT', '/api/v2/auth/profile', JSON.stringify({ onboarding: { report_prefs: { impression: 'concise', normals: 'brief', advice: 'omit' } } }));
  assert.equal(ok.status, 200);
  assert.deepEqual((await ok.json()).user.preferences.onboarding.report_prefs, { impression: 'concise', normals: 'brief', advice: 'omit' });
});

test('tokens verify only with the exact signature and not before their time', async () => {
  const good = await signIn('radiologist');
  const [head, body, sig] = good.split('.');
  const last = sig.at(-1);
  const twins = 'AQgw'.split('').filter((c) => c !== last).map((c) => `${head}.${body}.${sig.slice(0, -1)}${c}`);
  const variants = [`${good}==`, `${good}=`, ...twins, `${head}.${body}.${sig}A`];
  for (const t of variants) assert.equal((await api('/api/v2/auth/me', { headers: bearer(t) })).status, 401, t.slice(-6));
  const now = Math.floor(Date.now() / 1000);
  const base = { iss: 'https://securetoken.google.com/quorel-local', aud: 'quorel-local', sub: seedUsers[0].uid, exp: now + 3600 };
  for (const claims of [{ ...base, iat: now + 600 }, { ...base, iat: now, nbf: now + 600 }, { ...base }]) {
    assert.equal((await api('/api/v2/auth/me', { headers: bearer(signToken(claims, tokenSecret())) })).status, 401, JSON.stringify(claims));
  }
  assert.equal((await api('/api/v2/auth/me', { headers: bearer(good) })).status, 200);
});

test('a body over the limit gets its 413', async () => {
  const r = await api('/api/v2/templates', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...bearer(await signIn('radiologist')) },
    body: JSON.stringify({ name: 'x'.repeat(6 * 1024 * 1024) }),
  });
  assert.equal(r.status, 413);
  assert.equal((await r.json()).detail, 'Request body too large');
});

test('request logs keep no password, no usable token and no signature', async () => {
  await fetch(`${s.urls.identity}/__control/reset`, { method: 'POST' });
  const seeded = seedUsers[0];
  const signedIn = await (await toolkit('signInWithPassword', { email: seeded.email, password: seeded.password, returnSecureToken: true })).json();
  await fetch(`${s.urls.identity}/securetoken.googleapis.com/v1/token?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: `grant_type=refresh_token&refresh_token=${encodeURIComponent(signedIn.refreshToken)}`,
  });
  await api('/api/v2/auth/me', { headers: bearer(signedIn.idToken) });
  const logs = JSON.stringify([
    await (await fetch(`${s.urls.identity}/__control/log`)).json(),
    await (await fetch(`${s.urls.backend.replace(/\/agentic$/, '')}/__control/log`)).json(),
  ]);
  const signature = signedIn.idToken.split('.')[2];
  for (const secret of [seeded.password, signature, signedIn.refreshToken]) assert.ok(!logs.includes(secret), secret);
  // What tests read stays: the token's claims and the shape of the header.
  assert.ok(logs.includes(signedIn.idToken.split('.').slice(0, 2).join('.')));
});

test('every service answers only loopback host names; control routes only when enabled', async () => {
  const { request } = await import('node:http');
  const status = (url, host) =>
    new Promise((resolve, reject) => {
      const u = new URL(url);
      const req = request({ host: u.hostname, port: u.port, path: u.pathname, headers: { Host: host } }, (res) => {
        res.resume();
        resolve(res.statusCode);
      });
      req.on('error', reject);
      req.end();
    });
  for (const base of [s.urls.backend.replace(/\/agentic$/, ''), s.urls.identity, s.urls.collector]) {
    const port = new URL(base).port;
    for (const host of [`localhost:${port}`, `127.0.0.1:${port}`, `[::1]:${port}`]) assert.equal(await status(`${base}/__control/log`, host), 200, host);
    for (const host of ['attacker.example', `attacker.example:${port}`, `127.0.0.1.attacker.example:${port}`]) {
      assert.equal(await status(`${base}/__control/log`, host), 403, `${base} ${host}`);
    }
  }
  assert.equal(await status(`${s.urls.backend}/health`, 'rebound.example'), 403);

  const { launchStandins: launch } = await import('../launch.mjs');
  const plain = await launch({ backendPort: 0, identityPort: 0, collectorPort: 0, speechPort: 0, control: false });
  try {
    for (const base of [plain.urls.backend.replace(/\/agentic$/, ''), plain.urls.identity, plain.urls.collector]) {
      assert.equal((await fetch(`${base}/__control/log`)).status, 404, base);
      assert.equal((await fetch(`${base}/__control/reset`, { method: 'POST' })).status, 404, base);
    }
    assert.equal((await fetch(`${plain.urls.backend}/health`)).status, 200);
  } finally {
    await plain.stop();
  }
});
