// The report stream routine in Chromium: the fake host relays the back-end stand-in's real
// event streams; the watchdog runs on the page clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setUp, installFakeHost, idTokenFor, until } from './harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const GEN = '/api/v3/report-generation/generate-report-stream';

let env, site, browser, standins, token;

before(async () => {
  env = await setUp({ standins: { speechPort: 0 }, fixture: join(here, 'fixtures', 'floater', 'stream') });
  ({ site, browser, standins } = env);
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  token = await idTokenFor(standins.urls.identity, rad.email, rad.password);
});

after(() => env?.stop());

const script = (body) =>
  fetch(`${standins.urls.backend}/api/test/streams/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.json());

async function openPage({ clock = false } = {}) {
  const page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await installFakeHost(page);
  if (clock) await page.clock.install();
  await page.goto(site.url);
  await page.waitForFunction(() => window.__quorelTest !== undefined);
  return page;
}

const start = (page, operation, args, tok = token) =>
  page.evaluate(([b, t, op, a]) => window.__quorelTest.start(b, t, op, a), [standins.urls.backend, tok, operation, args]);
const run = (page, i) => page.evaluate((n) => window.__quorelTest.runs[n], i);
// A stream cut into 9-byte chunks is hundreds of sends: a loaded machine takes seconds over it.
const settledRun = (page, i) => until(async () => ((await run(page, i)).settled ? run(page, i) : null), { timeoutMs: 30000 });
const streamCommands = (page) => page.evaluate(() => window.__fakeHost.state.commands.filter((c) => c.cmd === 'stream_sse_request'));

test('the host receives the absolute URL, the JSON body and the token exactly, null without one', async () => {
  const page = await openPage();
  await settledRun(page, await start(page, 'generateReportStream', ['two point five mm', 'uid-1']));
  await settledRun(page, await start(page, 'surgicalRegenerateStream', ['add a note', 1, 'uid-1'], null));
  const [withToken, without] = await streamCommands(page);
  assert.deepEqual(withToken.args, {
    url: `${standins.urls.backend}${GEN}`,
    body: JSON.stringify({ transcript_text: 'two point five mm', report_id: 0, user_id: 'uid-1' }),
    authToken: token,
    onEvent: withToken.args.onEvent,
  });
  assert.match(withToken.args.onEvent, /^__channel__:\d+$/);
  assert.equal(without.args.url, `${standins.urls.backend}/api/v3/report-regeneration/surgical-regenerate-stream`);
  assert.equal(without.args.body, JSON.stringify({ user_input: 'add a note', report_id: 1, user_id: 'uid-1' }));
  assert.equal(without.args.authToken, null);
  await page.close();
});

test('a pipeline in CRLF lines and split chunks reaches the handlers in order, nothing after "done"', async () => {
  const page = await openPage();
  await script({ stream: 'generate-report-stream', crlf: true, chunkSize: 9, gapMs: 1 });
  const full = await settledRun(page, await start(page, 'generateReportStream', ['CT brain', 'uid-1']));
  const kinds = full.log.map((l) => l[0]);
  assert.equal(full.settled, 'resolved');
  assert.deepEqual(kinds, [
    'report_id', 'node_complete', 'node_complete', 'node_complete', 'token', 'report_shell',
    'observation_line', 'observation_line', 'observation_line', 'observations_done', 'impression_advice', 'node_complete', 'done',
  ]);
  assert.equal(full.log[1][1], 'routing');
  assert.equal(typeof full.log[0][1], 'number');

  await script({
    stream: 'generate-report-stream',
    events: [
      { event: 'done', data: { report_id: '$REPORT_ID' } },
      { event: 'observation_line', data: { content: 'late' } },
      { event: 'error', message: 'late error' },
      { event: 'interrupt', data: {} },
    ],
  });
  const cut = await settledRun(page, await start(page, 'generateReportStream', ['CT brain', 'uid-1']));
  assert.deepEqual(cut.log.map((l) => l[0]), ['done']);
  assert.equal(cut.settled, 'resolved');
  await page.close();
});

test('failures: "HTTP 401: {…}" to onError then a rejection; an "error" event; an end without a terminal event', async () => {
  const page = await openPage();
  const refused = await settledRun(page, await start(page, 'generateReportStream', ['CT brain', 'uid-1'], null));
  assert.deepEqual(refused.log, [['error', 'HTTP 401: {"detail":"Not authenticated"}']]);
  assert.equal(refused.settled, 'rejected: HTTP 401: {"detail":"Not authenticated"}');

  await script({ stream: 'generate-report-stream', preset: 'error' });
  const failed = await settledRun(page, await start(page, 'generateReportStream', ['CT brain', 'uid-1']));
  assert.deepEqual(failed.log.at(-1), ['error', 'Pipeline failed']);
  assert.equal(failed.settled, 'resolved');

  await script({ stream: 'generate-report-stream', preset: 'no_terminal' });
  const cut = await settledRun(page, await start(page, 'generateReportStream', ['CT brain', 'uid-1']));
  assert.deepEqual(cut.log.at(-1), ['error', 'Stream ended unexpectedly']);
  assert.equal(cut.log.filter((l) => l[0] === 'error').length, 1);

  await script({ stream: 'generate-report-stream', preset: 'template_selection' });
  const asked = await settledRun(page, await start(page, 'generateReportStream', ['CT brain', 'uid-1']));
  assert.equal(asked.log.at(-1)[0], 'interrupt');
  assert.equal(asked.log.at(-1)[1].interrupt_data.type, 'template_selection_input');
  await page.close();
});

test('silence is given up with "Stream timed out" between 240 and 250 s, once, also when the host answers later', async () => {
  const page = await openPage({ clock: true });
  // The first event, then real-time quiet; the answer ends (no terminal event) well after the watchdog.
  await script({ stream: 'generate-report-stream', events: [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }, { $pause: 1500 }] });
  const i = await start(page, 'generateReportStream', ['CT brain', 'uid-1']);
  await until(async () => (await run(page, i)).log.length === 1);
  await page.clock.fastForward(239_000);
  assert.deepEqual((await run(page, i)).log.map((l) => l[0]), ['report_id']);
  await page.clock.fastForward(11_000);
  const timedOut = await run(page, i);
  assert.deepEqual(timedOut.log.slice(1), [['error', 'Stream timed out']]);
  assert.equal(timedOut.settled, 'resolved');
  // The host's own end arrives afterwards: no second terminal callback.
  await until(() => page.evaluate(() => window.__fakeHost.state.raw.some((r) => r.raw.end)), { timeoutMs: 5000 });
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  await page.clock.fastForward(20_000);
  assert.deepEqual((await run(page, i)).log.map((l) => l[0]), ['report_id', 'error']);
  await page.close();
});

test('a stream the page gives up on is cancelled in the host: after its watchdog, and when a new one takes its URL', async () => {
  const cancels = (page) => page.evaluate(() => window.__fakeHost.state.commands.filter((c) => c.cmd === 'cancel_sse_request').map((c) => c.args.onEvent));
  // One event, then quiet for a while: each stream takes one script.
  const held = () => script({ stream: 'generate-report-stream', events: [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }, { $pause: 1500 }] });
  await held();

  const timed = await openPage({ clock: true });
  const i = await start(timed, 'generateReportStream', ['CT brain', 'uid-1']);
  await until(async () => (await run(timed, i)).log.length === 1);
  assert.deepEqual(await cancels(timed), []);
  await timed.clock.fastForward(250_000);
  assert.deepEqual((await run(timed, i)).log.slice(1), [['error', 'Stream timed out']]);
  const [stream] = await streamCommands(timed);
  assert.deepEqual(await cancels(timed), [stream.args.onEvent]);
  await timed.close();

  const page = await openPage();
  await held();
  const first = await start(page, 'generateReportStream', ['CT brain', 'uid-1']);
  await until(async () => (await run(page, first)).log.length === 1);
  await held();
  const second = await start(page, 'generateReportStream', ['CT knee', 'uid-1']);
  await until(async () => (await run(page, first)).settled);
  const [old, current] = await streamCommands(page);
  assert.deepEqual(await cancels(page), [old.args.onEvent]);
  // The old run ends without a word; the new one reads on to its own end.
  assert.deepEqual((await run(page, first)).log.map((l) => l[0]), ['report_id']);
  const next = await settledRun(page, second);
  assert.deepEqual(next.log.map((l) => l[0]), ['report_id', 'error']);
  assert.notEqual(current.args.onEvent, old.args.onEvent);
  assert.deepEqual(await cancels(page), [old.args.onEvent]);
  // Another URL leaves a running stream alone.
  await held();
  const third = await start(page, 'generateReportStream', ['CT hip', 'uid-1']);
  await until(async () => (await run(page, third)).log.length === 1);
  const other = await start(page, 'surgicalRegenerateStream', ['add a note', 1, 'uid-1']);
  await settledRun(page, other);
  assert.deepEqual((await run(page, third)).log.map((l) => l[0]), ['report_id']);
  assert.equal((await cancels(page)).length, 1);
  await page.close();
});

test("a stream whose owner goes is cancelled in the host, its connection closes and nothing more reaches the owner; an owner gone before the start sends nothing", async () => {
  const page = await openPage();
  const cancels = () => page.evaluate(() => window.__fakeHost.state.commands.filter((c) => c.cmd === 'cancel_sse_request').map((c) => c.args.onEvent));
  // One event, then keep-alive comments only, then a late event that must never arrive.
  const keepAlive = [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }];
  for (let n = 0; n < 20; n += 1) keepAlive.push({ $raw: ': keep-alive\n' }, { $pause: 100 });
  keepAlive.push({ event: 'done', data: { report_id: '$REPORT_ID' } });
  await script({ stream: 'surgical-regenerate-stream', events: keepAlive });
  const i = await start(page, 'surgicalRegenerateStream', ['add a note', 1, 'uid-1']);
  await until(async () => (await run(page, i)).log.length === 1);
  assert.deepEqual(await cancels(), []);
  await page.evaluate((n) => window.__quorelTest.abort(n), i);
  const [stream] = await streamCommands(page);
  await until(async () => (await cancels()).length === 1);
  assert.deepEqual(await cancels(), [stream.args.onEvent]);
  assert.equal((await settledRun(page, i)).settled, 'resolved');
  // The fake host ends the fetch as the shell ends its transfer: the channel closes at once.
  await until(() => page.evaluate((id) => window.__fakeHost.state.raw.some((r) => `__channel__:${r.id}` === id && r.raw.end), stream.args.onEvent), { timeoutMs: 3000 });
  await page.evaluate(() => new Promise((r) => setTimeout(r, 2500)));
  assert.deepEqual((await run(page, i)).log.map((l) => l[0]), ['report_id']);
  assert.equal((await cancels()).length, 1);

  const before = (await streamCommands(page)).length;
  const gone = await page.evaluate(([b, t]) => window.__quorelTest.start(b, t, 'fullRegenerateStream', [1, 'uid-1', null], { abortedAtStart: true }), [standins.urls.backend, token]);
  assert.equal((await settledRun(page, gone)).settled, 'resolved');
  assert.deepEqual((await run(page, gone)).log, []);
  assert.equal((await streamCommands(page)).length, before);
  assert.equal((await cancels()).length, 1);
  await page.close();
});
