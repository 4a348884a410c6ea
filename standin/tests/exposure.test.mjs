// What a web page elsewhere, or an old or deleted account's token, can do to the stand-ins that
// run on the user's own machine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { launchStandins } from '../launch.mjs';
import { signToken, tokenSecret } from '../lib/jwt.mjs';
import { seedUsers } from '../seed.mjs';
import { LOCAL_SPEECH_ACCOUNT_CODE, LOCAL_SPEECH_ACCESS_KEY } from '../lib/localRun.mjs';

const FOREIGN = 'https://attacker.example';
const radiologist = seedUsers.find((u) => u.role === 'radiologist');

// The three routes through which tests script answers or lay data, each with what a page
// elsewhere would post to them.
const TEST_ROUTES = [
  ['/api/test/streams/script', { stream: 'generate-report-stream', events: [{ event: 'error', message: 'x' }], times: 5 }],
  ['/api/test/faults/qc', { route: 'save', status: 500 }],
  ['/api/test/archive/seed', { uid: radiologist.uid, count: 20000 }],
];

// A form-like POST: no preflight, so a browser sends it from any page.
const simplePost = (url, body, origin) =>
  fetch(url, { method: 'POST', headers: { 'Content-Type': 'text/plain', ...(origin ? { Origin: origin } : {}) }, body: JSON.stringify(body) });

let on;
let off;
before(async () => {
  [on, off] = await Promise.all([
    launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0, speechPort: 0 }),
    launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0, speechPort: 0, control: false }),
  ]);
});
after(() => Promise.all([on?.stop(), off?.stop()]));

test('with control off the test routes do not exist; with it on a foreign page is refused', async () => {
  for (const [path, body] of TEST_ROUTES) {
    assert.equal((await simplePost(off.urls.backend + path, body, FOREIGN)).status, 404, `off ${path}`);
    assert.equal((await simplePost(off.urls.backend + path, body)).status, 404, `off, no origin ${path}`);
    assert.equal((await simplePost(on.urls.backend + path, body, FOREIGN)).status, 403, `on, foreign ${path}`);
  }
  assert.equal((await simplePost(`${on.urls.backend.replace(/\/agentic$/, '')}/__control/reset`, {}, FOREIGN)).status, 403);
  // The app's own pages and the tests still reach them.
  const [path, body] = TEST_ROUTES[0];
  assert.equal((await simplePost(on.urls.backend + path, { ...body, times: 1 }, 'quorel://localhost')).status, 200);
  assert.equal((await simplePost(`${on.urls.backend}/api/test/streams/clear`, {})).status, 200);
  // Nothing was laid into the archive of the service without control.
  const token = off.identity.mintFor(radiologist.uid).idToken;
  const list = await (await fetch(`${off.urls.backend}/api/v2/reports?page=1&page_size=1`, { headers: { Authorization: `Bearer ${token}` } })).json();
  assert.equal(list.pagination.total, 48);
});

test('tokens: one valid past the issued lifetime and one of a deleted account are refused', async () => {
  const me = (token) => fetch(`${on.urls.backend}/api/v2/auth/me`, { headers: { Authorization: `Bearer ${token}` } }).then((r) => r.status);
  const now = Math.floor(Date.now() / 1000);
  const claims = { iss: 'https://securetoken.google.com/quorel-local', aud: 'quorel-local', sub: radiologist.uid, iat: now - 10 };
  const cases = [
    [now + 3600 - 10, 200],
    [now + 3600 + 60, 401],
    [now + 86400 * 365, 401],
    [1e300, 401],
  ];
  for (const [exp, status] of cases) assert.equal(await me(signToken({ ...claims, exp }, tokenSecret())), status, String(exp));

  const toolkit = (op, body) =>
    fetch(`${on.urls.identity}/identitytoolkit.googleapis.com/v1/accounts:${op}?key=k`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    }).then((r) => r.json());
  const { idToken } = await toolkit('signUp', { email: 'gone@quorel.test', password: 'gone-pass-1', returnSecureToken: true });
  const login = await fetch(`${on.urls.backend}/api/v2/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${idToken}` },
    body: JSON.stringify({ id_token: idToken }),
  });
  assert.equal(login.status, 200);
  assert.equal(await me(idToken), 200);
  await toolkit('delete', { idToken });
  assert.equal(await me(idToken), 401);
  const write = await fetch(`${on.urls.backend}/api/v2/reports`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${idToken}` },
    body: JSON.stringify({ title: 'CT Brain', transcript: 't', restructure_report: 'text' }),
  });
  assert.equal(write.status, 401);
});

test('a report needs a body', async () => {
  const token = on.identity.mintFor(radiologist.uid).idToken;
  const post = (body) =>
    fetch(`${on.urls.backend}/api/v2/reports`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      ...(body === undefined ? {} : { body }),
    });
  for (const body of [undefined, '', '{}']) {
    const r = await post(body);
    assert.equal(r.status, 422, JSON.stringify(body));
    assert.equal((await r.json()).detail, 'A report body is required');
  }
  assert.equal((await post(JSON.stringify({ title: 'CT Brain', restructure_report: 'text' }))).status, 201);
});

test('the request log is kept only with control on', async () => {
  const token = off.identity.mintFor(radiologist.uid).idToken;
  for (let i = 0; i < 5; i++) await fetch(`${off.urls.backend}/api/v2/auth/me`, { headers: { Authorization: `Bearer ${token}` } });
  await fetch(`${off.urls.collector}/anything`, { method: 'POST', body: '{}' });
  assert.deepEqual([off.backend.log.length, off.identity.log.length, off.collector.log.length], [0, 0, 0]);
  await fetch(`${on.urls.backend}/health`);
  assert.ok(on.backend.log.some((e) => e.path === '/agentic/health'));
});

test('the speech service refuses a socket opened from a page elsewhere', async () => {
  const url = `${on.urls.speech}?accountcode=${LOCAL_SPEECH_ACCOUNT_CODE}&accesskey=${LOCAL_SPEECH_ACCESS_KEY}`;
  const open = (origin) =>
    new Promise((resolve) => {
      const ws = new WebSocket(url, origin ? { origin } : {});
      ws.on('open', () => {
        ws.close();
        resolve('open');
      });
      ws.on('unexpected-response', (_req, res) => resolve(res.statusCode));
      ws.on('error', () => resolve('error'));
    });
  assert.equal(await open(FOREIGN), 403);
  assert.equal(await open('http://127.0.0.1:5173'), 'open');
  assert.equal(await open(undefined), 'open');
});
