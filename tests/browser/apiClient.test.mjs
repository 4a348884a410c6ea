// The API client in Chromium against the back-end and identity stand-ins.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, control, idTokenFor, until, launchBrowser, openTestPage } from './harness.mjs';
import { startBackend } from '../../standin/backend/server.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const radiologist = seedUsers.find((u) => u.role === 'radiologist');
let env, base;
before(async () => ({ backend: base } = env = await setUp()));
after(() => env?.stop());

const backendLog = async () => (await control(base, '/__control/log')).entries;
const reset = () => control(base, '/__control/reset', {});

/** Runs `call` (a function body over `client`) in the page and reports result or error fields. */
async function run(page, { baseUrl = base, storedToken, signIn = false }, call, arg) {
  return page.evaluate(
    async ({ baseUrl, storedToken, signIn, identityUrl, user, call, arg }) => {
      const T = window.__quorelTest;
      localStorage.clear();
      if (storedToken) localStorage.setItem('firebase_id_token', storedToken);
      T.events.length = 0;
      let currentUser = () => null;
      if (signIn) {
        const { auth } = T.firebase.identity(identityUrl);
        await T.firebase.signInWithEmailAndPassword(auth, user.email, user.password);
        currentUser = () => auth.currentUser;
      }
      const client = new T.ApiClient(baseUrl, { currentUser });
      const fn = new Function('client', 'arg', `return (${call})(client, arg);`);
      let result;
      let error = null;
      try {
        result = await fn(client, arg);
      } catch (e) {
        error = T.errorFields(e);
      }
      return {
        result: result === undefined ? '<undefined>' : result,
        error,
        events: [...T.events],
        token: localStorage.getItem('firebase_id_token'),
        baseUrl: client.getBaseUrl(),
      };
    },
    { baseUrl, storedToken, signIn, identityUrl: env.standins.urls.identity, user: radiologist, call: call.toString(), arg },
  );
}

test('loopback fallback: a base whose name does not answer moves to its twin for good', async () => {
  // A back-end bound to ::1 only: "127.0.0.1" refuses, "localhost" reaches it.
  const v6 = await startBackend({ port: 0, hosts: ['::1'], control: true });
  try {
    const page = await env.newPage();
    const out = await run(page, { baseUrl: `http://127.0.0.1:${v6.port}/agentic/` }, async (client) => {
      const a = await client.get('/health');
      const afterFirst = client.getBaseUrl();
      const b = await client.get('/health');
      return { a, b, afterFirst };
    });
    assert.equal(out.error, null);
    assert.deepEqual(out.result.a, { status: 'ok' });
    assert.equal(out.result.afterFirst, `http://localhost:${v6.port}/agentic`);
    assert.equal(out.baseUrl, `http://localhost:${v6.port}/agentic`);
    assert.deepEqual(out.events.map((e) => e.type), ['api-request-success', 'api-request-success']);
    assert.equal(v6.log.filter((e) => e.path === '/agentic/health' && e.method === 'GET').length, 2);
    await page.close();
  } finally {
    await v6.close();
  }
});

test('loopback fallback the other way: "localhost" unresolvable, "127.0.0.1" answers', async () => {
  // The default build's base names "localhost"; this browser cannot resolve it at all.
  const v4 = await startBackend({ port: 0, hosts: ['127.0.0.1'], control: true });
  const browser = await launchBrowser(['--host-resolver-rules=MAP localhost ~NOTFOUND']);
  try {
    const page = await openTestPage(browser.context, env.site.url);
    const out = await run(page, { baseUrl: `http://localhost:${v4.port}/agentic` }, async (client) => {
      await client.get('/health');
      return client.getBaseUrl();
    });
    assert.equal(out.error, null);
    assert.equal(out.result, `http://127.0.0.1:${v4.port}/agentic`);
    assert.deepEqual(out.events.map((e) => e.type), ['api-request-success']);
  } finally {
    await browser.close();
    await v4.close();
  }
});

test('a back-end that is down everywhere: "Unable to connect to server" and one network event', async () => {
  const dead = await startBackend({ port: 0, hosts: ['127.0.0.1'], control: true });
  const port = dead.port;
  await dead.close();
  const page = await env.newPage();
  const out = await run(page, { baseUrl: `http://localhost:${port}/agentic` }, (c) => c.get('/health'));
  assert.equal(out.error.message, 'Unable to connect to server');
  assert.equal(out.error.isBackendDown, true);
  assert.equal(out.error.status, undefined);
  assert.deepEqual(out.events, [{ type: 'api-network-error', detail: { isBackendDown: true, isNoInternet: false } }]);
  assert.equal(out.baseUrl, `http://localhost:${port}/agentic`);
  await page.close();
});

test('401 once: one forced refresh at the identity stand-in, one resend, one success event', async () => {
  await reset();
  await control(env.standins.urls.identity, '/__control/reset', {});
  const page = await env.newPage();
  const out = await run(page, { signIn: true }, (c) => c.get('/api/test/faults/unauthorized-once?key=r1'));
  assert.equal(out.error, null);
  assert.equal(out.result.ok, true);
  assert.equal(out.result.attempt, 2);
  assert.deepEqual(out.events.map((e) => e.type), ['api-request-success']);
  assert.ok(out.token, 'token kept');
  const { issued } = await control(env.standins.urls.identity, '/__control/accounts');
  assert.equal(issued.refresh, 1);
  const calls = (await backendLog()).filter((e) => e.path === '/agentic/api/test/faults/unauthorized-once' && e.method === 'GET');
  assert.equal(calls.length, 2);
  assert.ok(calls.every((e) => /^Bearer [\w-]+\.[\w-]+\.[\w-]+$/.test(e.headers.authorization)));
  await page.close();
});

test('401 twice: "Unauthorized - Please login again", the token key removed, no window event', async () => {
  const page = await env.newPage();
  const out = await run(page, { signIn: true }, (c) => c.get('/api/test/faults/unauthorized'));
  assert.deepEqual(
    { m: out.error.message, s: out.error.status, a: out.error.isAuthError, d: out.error.isBackendDown },
    { m: 'Unauthorized - Please login again', s: 401, a: true, d: false },
  );
  assert.equal(out.token, null);
  assert.deepEqual(out.events, []);
  // No identity user and a stale stored token: no refresh possible, same failure.
  const stale = await run(page, { storedToken: 'stale.token.value' }, (c) => c.get('/api/v2/auth/me'));
  assert.equal(stale.error.message, 'Unauthorized - Please login again');
  assert.equal(stale.token, null);
  await page.close();
});

test('403 texts depend on whether a token was sent; the stored token stays', async () => {
  const page = await env.newPage();
  const withToken = await run(page, { storedToken: 'kept-token' }, (c) => c.get('/api/test/faults/forbidden'));
  assert.equal(withToken.error.message, 'Access forbidden - Please check your permissions or login again');
  assert.equal(withToken.error.status, 403);
  assert.equal(withToken.error.isAuthError, true);
  assert.equal(withToken.token, 'kept-token');
  const without = await run(page, {}, (c) => c.get('/api/test/faults/forbidden'));
  assert.equal(without.error.message, 'Not authenticated - Please login first');
  // A back-end whose gateway answers 403 to a request without a token: the macros store says so,
  // and a change through it is logged with its own text and raised again.
  await control(base, '/__control/missing-token-status', { status: 403 });
  const logs = [];
  const onConsole = (m) => logs.push(m.text());
  page.on('console', onConsole);
  try {
    const store = await run(page, {}, async (c) => {
      const T = window.__quorelTest;
      const macros = T.createMacrosStore(T.createMacroService(c));
      await macros.getState().fetchMacros();
      const { error, macros: shown, isLoading } = macros.getState();
      const created = await macros.getState().createMacro({ pathology: 'x', standard_description: 'y', study_ids: null }).then(() => 'created', (e) => `${e.message} / ${e.status}`);
      return { error, shown: shown.length, isLoading, created };
    });
    assert.deepEqual(store.result, { error: 'Not authenticated - Please login first', shown: 0, isLoading: false, created: 'Not authenticated - Please login first / 403' });
    assert.ok(logs.some((l) => l.startsWith('Failed to fetch macros:')), logs.join('\n'));
    assert.ok(logs.some((l) => l.startsWith('Failed to create macro:')), logs.join('\n'));
    assert.equal((await fetch(`${base}/api/v2/macros`)).status, 403);
  } finally {
    page.off('console', onConsole);
    await control(base, '/__control/missing-token-status', { status: 401 });
  }
  // A real role refusal with a signed-in radiologist.
  const role = await run(page, { signIn: true }, (c) => c.get('/api/v5/insights/overview'));
  assert.equal(role.error.message, 'Access forbidden - Please check your permissions or login again');
  assert.ok(role.token);
  await page.close();
});

test('answer bodies: detail, HTML, empty 200, 204', async () => {
  const token = await idTokenFor(env.standins.urls.identity, radiologist.email, radiologist.password);
  const page = await env.newPage();
  const cases = {
    detail: await run(page, { storedToken: token }, (c) => c.get('/api/test/faults/server-error')),
    message: await run(page, { storedToken: token }, (c) => c.get('/api/test/faults/server-error-message')),
    html: await run(page, { storedToken: token }, (c) => c.get('/api/test/faults/server-error-html')),
    empty: await run(page, { storedToken: token }, (c) => c.get('/api/test/faults/empty')),
    noContent: await run(page, { storedToken: token }, (c) => c.get('/api/test/faults/no-content')),
    postNoContent: await run(page, { storedToken: token }, (c) => c.post('/api/test/faults/no-content', { a: 1 })),
  };
  assert.deepEqual([cases.detail.error.message, cases.detail.error.status], ['Database unavailable', 500]);
  assert.equal(cases.message.error.message, 'Message text');
  assert.match(cases.html.error.message, /JSON/);
  assert.equal(cases.html.error.status, undefined);
  assert.match(cases.empty.error.message, /JSON/);
  assert.equal(cases.noContent.error, null);
  assert.equal(cases.noContent.result, '<undefined>');
  assert.equal(cases.postNoContent.result, '<undefined>');
  // None of these is a connectivity failure.
  for (const c of [cases.detail, cases.html, cases.empty]) assert.deepEqual(c.events, []);
  assert.deepEqual(cases.noContent.events.map((e) => e.type), ['api-request-success']);
  await page.close();
});

test('offline browser: "No internet connection" with its flag and event', async () => {
  const page = await env.newPage();
  await page.context().setOffline(true);
  try {
    const out = await run(page, {}, (c) => c.get('/health'));
    assert.equal(out.error.message, 'No internet connection');
    assert.equal(out.error.isNoInternet, true);
    assert.deepEqual(out.events, [{ type: 'api-network-error', detail: { isBackendDown: false, isNoInternet: true } }]);
  } finally {
    await page.context().setOffline(false);
    await page.close();
  }
});

test('time-outs on the page clock: 30 s default, timeoutMs, bad values, slow bodies', async () => {
  const token = await idTokenFor(env.standins.urls.identity, radiologist.email, radiologist.password);
  const page = await env.newPage({ clock: true });
  // From here on page time moves only when the test moves it.
  await page.clock.pauseAt(Date.now() + 60000);
  const start = (timeoutMs, path = '/api/test/faults/slow-headers?ms=60000') =>
    page.evaluate(
      ({ base, token, timeoutMs, path }) => {
        const T = window.__quorelTest;
        localStorage.setItem('firebase_id_token', token);
        T.events.length = 0;
        const client = new T.ApiClient(base);
        window.__outcome = null;
        client
          .get(path, timeoutMs === null ? {} : { timeoutMs })
          .then((r) => (window.__outcome = { ok: r }))
          .catch((e) => (window.__outcome = { err: T.errorFields(e), events: [...T.events] }));
      },
      { base, token, timeoutMs, path },
    );
  const outcome = () => page.evaluate(() => window.__outcome);
  const settle = async () => until(outcome, { timeoutMs: 5000 });
  // Let the request reach the server before moving the page clock.
  const sent = async (n) => until(async () => (await backendLog()).filter((e) => e.path.includes('/faults/slow-')).length >= n);

  await reset();
  const cases = [
    [null, 30000],
    [90000, 90000],
    [700000, 30000],
    ['abc', 30000],
    [0, 30000],
  ];
  let n = 0;
  for (const [timeoutMs, limit] of cases) {
    await start(timeoutMs);
    await sent(++n);
    await page.clock.runFor(limit - 1);
    await new Promise((r) => setTimeout(r, 50));
    assert.equal(await outcome(), null, `still waiting at ${limit - 1} ms for ${timeoutMs}`);
    await page.clock.runFor(1);
    const o = await settle();
    assert.equal(o.err.message, 'Request timed out - server took too long to respond', String(timeoutMs));
    assert.equal(o.err.isBackendDown, true);
    assert.deepEqual(o.events, [{ type: 'api-network-error', detail: { isBackendDown: true, isNoInternet: false } }]);
  }

  // Headers at once, body later: the clock running past 30 s does not abort the read.
  await start(null, '/api/test/faults/slow-body?ms=800');
  await sent(++n);
  await new Promise((r) => setTimeout(r, 200));
  await page.clock.runFor(31000);
  const slow = await settle();
  assert.deepEqual(slow.ok, { ok: true, slow: 'body' });

  // Every one of these went to the back-end without the time-out header, preflights included.
  const { hits } = await control(base, '/__control/timeout-header');
  assert.deepEqual(hits, []);
  const preflights = (await backendLog()).filter((e) => e.method === 'OPTIONS');
  assert.ok(preflights.length > 0, 'cross-origin calls were preflighted');
  for (const p of preflights) assert.doesNotMatch(p.headers['access-control-request-headers'] ?? '', /timeout/i);
  await page.close();
});

test('postForm: multipart with the token, 422 reads detail first, no window events', async () => {
  const token = await idTokenFor(env.standins.urls.identity, radiologist.email, radiologist.password);
  const page = await env.newPage();
  const upload = (c) => {
    const form = new FormData();
    form.append('file', new Blob(['hello'], { type: 'text/plain' }), 'a.txt');
    return c.postForm('/api/test/faults/upload', form);
  };
  const ok = await run(page, { storedToken: token }, upload);
  assert.equal(ok.error, null);
  assert.equal(ok.result.sub, radiologist.uid);
  const bad = await run(page, { storedToken: token }, (c) => c.postForm('/api/test/faults/upload-422', new FormData()));
  assert.deepEqual([bad.error.message, bad.error.status], ['Unsupported file type', 422]);
  assert.deepEqual([...ok.events, ...bad.events], []);
  await page.close();
});
