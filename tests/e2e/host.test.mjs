// The real executable under Xvfb: main window, commands, channels, origin refusal, exit; and
// the host against hostile pages: deep nesting, lone surrogates, a page that falls behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, stopApp, ensureDisplay, binary, repo, waitFor, currentDisplay } from './harness.mjs';

let app;
let server;
let serverUrl;
let fastStreamBytes = 0;
let wrapperDir;
const held = { opened: false, closed: false };
const keepAlive = { open: 0, opened: 0 };
let outside;
const outsideHits = [];
const proxied = [];

// Streams may only go to the back-end's origins; the desktop's proxy (this server, named in the
// app's environment) carries them, so no back-end has to listen on its port.
const BACKEND = 'http://localhost:8003';
const POISONED_EVENTS = 6000;
// Texts a page must get back exactly: quotes of both kinds, backslashes, controls, the two line
// separators, markup, characters outside the basic plane and others sharing a lead byte.
const AWKWARD = [
  `it's "quoted" \\ and \\"`,
  'line\u2028separator\u2029paragraph',
  'tab\tnewline\ncarriage\rnul\u0000unit\u001f',
  '</script><!-- ${x} `tick`',
  'caf\u00e9 \u20ac \u2026 \u{1F600} \u{10FFFF}',
  '',
];

before(async () => {
  server = http.createServer((req, res) => {
    if (req.url.startsWith(BACKEND)) proxied.push(req.url);
    if (req.url === `${BACKEND}/fast`) {
      // 1 KiB lines as fast as the host takes them.
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      const total = 32 << 20;
      let n = 0;
      const pump = () => {
        while (fastStreamBytes < total) {
          let block = '';
          while (block.length < 256 * 1024) {
            const head = `data: {"n":${n},"pad":"`;
            n += 1;
            block += `${head}${'x'.repeat(1024 - head.length - 3)}"}\n`;
          }
          fastStreamBytes += block.length;
          if (!res.write(block)) return void res.once('drain', pump);
        }
        res.end();
      };
      pump();
      return;
    }
    if (req.url === `${BACKEND}/poisoned`) {
      // Half-kilobyte events in one go: several batches, queued while the page works.
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      let body = '';
      for (let n = 0; n < POISONED_EVENTS; n += 1) body += `data: {"n":${n},"pad":"${'x'.repeat(480)}"}\n`;
      res.end(body);
      return;
    }
    if (req.url === `${BACKEND}/redirect-out`) {
      res.writeHead(302, { location: `http://127.0.0.1:${outside.address().port}/outside` });
      res.end();
      return;
    }
    if (req.url === `${BACKEND}/redirect-in`) {
      res.writeHead(307, { location: '/landing' });
      res.end();
      return;
    }
    if (req.url === `${BACKEND}/landing`) {
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('landed');
      return;
    }
    if (req.url === `${BACKEND}/big`) {
      // 4 MiB, more than a page is given.
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('b'.repeat(4 << 20));
      return;
    }
    if (req.url === `${BACKEND}/keepalive`) {
      // Comment lines only, for as long as the host reads them: a stream with nothing to say.
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      keepAlive.open += 1;
      keepAlive.opened += 1;
      const beat = setInterval(() => res.write(': keep-alive\n'), 200);
      res.on('close', () => {
        clearInterval(beat);
        keepAlive.open -= 1;
      });
      return;
    }
    if (req.url === `${BACKEND}/hold`) {
      // One event, then the stream stays open for as long as the host keeps it.
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      res.write('data: 1\n');
      held.opened = true;
      res.on('close', () => (held.closed = true));
      return;
    }
    if (req.url === `${BACKEND}/awkward`) {
      // Each text twice: as the server's JSON writes it, and with every character but ASCII
      // escaped.
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      const esc = (t) => JSON.stringify(t).replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
      for (const t of AWKWARD) res.write(`data: {"text":${JSON.stringify(t)}}\n`);
      for (const t of AWKWARD) res.write(`data: {"text":${esc(t)}}\n`);
      res.end();
      return;
    }
    if (req.url === `${BACKEND}/stream`) {
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      // Two parts, so the second arrives while the page still works on the first.
      for (let i = 0; i < 150; i += 1) res.write(`data: {"n":${i},"event":"tick"}\n\n`);
      setTimeout(() => {
        for (let i = 150; i < 300; i += 1) res.write(`data: {"n":${i},"event":"tick"}\n\n`);
        res.end();
      }, 50);
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>elsewhere</title><p>elsewhere</p>');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  // Outside every scope of the app: nothing may reach it.
  outside = http.createServer((req, res) => {
    outsideHits.push(req.url);
    res.end('outside');
  });
  await new Promise((ok) => outside.listen(0, '127.0.0.1', ok));
  serverUrl = `http://127.0.0.1:${server.address().port}`;
  // The proxy is the app's alone, for every host but 127.0.0.1 (the driver's connection), and
  // in capitals: the host's HTTP client would not read HTTP_PROXY itself, the desktop's proxy
  // resolver does.
  wrapperDir = mkdtempSync(join(tmpdir(), 'quorel-proxy-'));
  const wrapper = join(wrapperDir, 'quorel');
  writeFileSync(wrapper, `#!/bin/sh\nHTTP_PROXY='${serverUrl}' no_proxy=127.0.0.1 exec '${binary}' "$@"\n`, { mode: 0o755 });
  app = await startApp({ program: wrapper });
});

after(async () => {
  if (app) await stopApp(app);
  server?.close();
  outside?.close();
  if (wrapperDir) rmSync(wrapperDir, { recursive: true, force: true });
});

test('main window opens titled Quorel at 1200 x 800 and keeps its minimum size', async () => {
  assert.equal(await app.title(), 'Quorel');
  assert.match(await app.url(), /^quorel:\/\/localhost\//);
  const rect = await app.rect();
  assert.equal(rect.width, 1200);
  assert.equal(rect.height, 800);
  // Centred on the 1920 x 1080 screen.
  assert.equal(rect.x, 360);
  assert.equal(rect.y, 140);
  await app.cmd('POST', '/window/rect', { width: 500, height: 400 });
  const small = await waitFor(async () => {
    const r = await app.rect();
    return r.width !== 1200 ? r : null;
  }).catch(() => app.rect());
  assert.ok(small.width >= 800 && small.height >= 600, JSON.stringify(small));
  await app.cmd('POST', '/window/rect', { width: 1200, height: 800 });
});

test('the page calls host commands and facility commands and gets their answers', async () => {
  assert.deepEqual(await app.invoke('greet', { name: 'Ann' }), {
    ok: true,
    value: 'Hello, Ann! Greetings from Quorel.',
  });
  assert.deepEqual(await app.invoke('Greet', { name: 'Ann' }), {
    ok: false,
    error: 'Command Greet not found',
  });
  assert.deepEqual(await app.invoke('greet', {}), {
    ok: false,
    error: 'command greet missing required key name',
  });
  assert.deepEqual(await app.invoke('app.name'), { ok: true, value: 'Quorel' });
  assert.deepEqual(await app.invoke('get_default_shortcut'), { ok: true, value: [['SHIFT'], 'KeyX'] });
});

test('a relayed stream reaches the page over a channel, complete, in order and before the answer', async () => {
  // A slow page makes messages queue up in the host; the answer must still come after them.
  const result = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     const got = [];
     const channel = new window.__HOST__.Channel((m) => {
       got.push(m);
       const t = performance.now();
       while (performance.now() - t < 1) {}
     });
     window.__HOST__.invoke('stream_sse_request', {
       url: arguments[0], body: '{}', authToken: null, onEvent: channel,
     }).then((answer) => { const atAnswer = got.length; setTimeout(() => done({ answer, got, atAnswer }), 100); },
             (error) => done({ error: String(error), got }));`,
    [`${BACKEND}/stream`],
  );
  assert.equal(result.error, undefined);
  assert.equal(result.answer, null);
  assert.equal(result.atAnswer, 301, 'every message and the end marker arrive before the answer');
  const messages = result.got.filter((m) => !m.end);
  assert.equal(messages.length, 300);
  messages.forEach((m, i) => {
    assert.equal(m.index, i);
    assert.deepEqual(m.message, { event: 'tick', n: i });
  });
  assert.deepEqual(result.got.at(-1), { end: true, index: 300 });
  assert.ok(proxied.includes(`${BACKEND}/stream`), 'the stream went through the desktop proxy');
});

test('awkward texts reach the page unchanged, on a channel and in an event', async () => {
  const result = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     const got = [];
     const channel = new window.__HOST__.Channel((m) => { if (!m.end) got.push(m.message.text); });
     window.__HOST__.event.listen('awkward-texts', (e) => done({ got, payload: e.payload }))
       .then(() => window.__HOST__.invoke('stream_sse_request', { url: arguments[0], body: '{}', authToken: null, onEvent: channel }))
       .then(() => window.__HOST__.event.emit('awkward-texts', { texts: arguments[1] }))
       .catch((e) => done({ error: String(e) }));`,
    [`${BACKEND}/awkward`, AWKWARD],
  );
  assert.equal(result.error, undefined);
  assert.deepEqual(result.got, [...AWKWARD, ...AWKWARD]);
  assert.deepEqual(result.payload, { texts: AWKWARD });
});

test('streams reach only the back-end, and never with a NUL or user-info in the URL', async () => {
  const stream = (url) =>
    app.execAsync(
      `const done = arguments[arguments.length - 1];
       window.__HOST__.invoke('stream_sse_request', {
         url: arguments[0], body: '{}', authToken: null, onEvent: new window.__HOST__.Channel(),
       }).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`,
      [url],
    );
  const before = proxied.length;
  assert.deepEqual(await stream(`${serverUrl}/stream`), {
    ok: false,
    e: `HTTP request failed: url not allowed by the HTTP scope: ${serverUrl}/stream`,
  });
  assert.deepEqual(await stream(`${BACKEND}/stream\u0000http://evil.example/`), {
    ok: false,
    e: 'HTTP request failed: the URL holds a NUL character',
  });
  assert.deepEqual(await stream('http://user:secret@localhost:8003/stream'), {
    ok: false,
    e: 'HTTP request failed: the URL must not carry a user name or password',
  });
  assert.equal(proxied.length, before, 'no request left the host');
});

// The host's process for this session (the driver's child, on the session's data folder).
function hostPid(session) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const argv = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      const i = argv.indexOf('--data-dir');
      if (i >= 0 && argv[i + 1] === session.dataDir) return Number(name);
    } catch {
      /* gone meanwhile */
    }
  }
  return null;
}
const rssOf = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;

test('a full-speed stream waits for a page that is behind: every event in order, the host does not grow', async () => {
  const pid = hostPid(app);
  assert.ok(pid, 'the host process');
  await app.cmd('POST', '/timeouts', { script: 120000 });
  const idle = rssOf(pid);
  let peak = idle;
  const sampler = setInterval(() => {
    peak = Math.max(peak, rssOf(pid));
  }, 50);
  try {
    const result = await app.execAsync(
      `const done = arguments[arguments.length - 1];
       let count = 0, inOrder = true, end = null;
       const channel = new window.__HOST__.Channel((m) => {
         if (m.end) { end = m.index; return; }
         if (m.index !== count || m.message.n !== count) inOrder = false;
         count += 1;
         if (count % 512 === 0) { const t = performance.now(); while (performance.now() - t < 2) {} }
       });
       window.__HOST__.invoke('stream_sse_request', {
         url: arguments[0], body: '{}', authToken: null, onEvent: channel,
       }).then((answer) => done({ answer, count, inOrder, end }), (e) => done({ error: String(e) }));`,
      [`${BACKEND}/fast`],
    );
    assert.equal(result.error, undefined);
    assert.equal(result.answer, null);
    const lines = Math.floor(fastStreamBytes / 1024);
    assert.equal(result.count, lines);
    assert.equal(result.end, lines);
    assert.equal(result.inOrder, true);
  } finally {
    clearInterval(sampler);
  }
  // Without a bound the backlog of 32 MiB of events (several times that as queued values) piles
  // up in the host.
  assert.ok(peak - idle < 48 << 20, `host grew ${((peak - idle) / 1048576).toFixed(1)} MiB`);
});

test('a batch the page cannot read goes again one message at a time: only the bad one is lost, the rest once each and in order', async () => {
  const poisoned = 2500;
  const result = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     // The page's reader refuses every text that holds the one event, as it would a value it
     // cannot take in.
     const parse = JSON.parse;
     const mark = '"index":' + arguments[1] + ',"';
     JSON.parse = function (text, reviver) {
       if (typeof text === 'string' && text.includes(mark)) throw new SyntaxError('refused');
       return parse(text, reviver);
     };
     const got = [];
     let end = null;
     const channel = new window.__HOST__.Channel((m) => {
       if (m.end) { end = m.index; return; }
       got.push(m.index === m.message.n ? m.index : -1);
       if (got.length % 200 === 0) { const t = performance.now(); while (performance.now() - t < 2) {} }
     });
     window.__HOST__.invoke('stream_sse_request', {
       url: arguments[0], body: '{}', authToken: null, onEvent: channel,
     }).then((answer) => { JSON.parse = parse; done({ answer, got, end }); },
             (e) => { JSON.parse = parse; done({ error: String(e) }); });`,
    [`${BACKEND}/poisoned`, poisoned],
  );
  assert.equal(result.error, undefined);
  assert.equal(result.answer, null);
  assert.equal(result.end, POISONED_EVENTS);
  const expected = [...Array(POISONED_EVENTS).keys()].filter((n) => n !== poisoned);
  assert.equal(result.got.length, expected.length);
  assert.deepEqual(result.got, expected);
});

test('a deeply nested message is refused with a reason and the host stays up', async () => {
  const nesting = 'invalid host call: the message is nested 128 levels deep or more';
  const deep = (n) => {
    let v = 1;
    for (let i = 0; i < n; i += 1) v = [v];
    return v;
  };
  const deepCall = (cmd, key) =>
    app.execAsync(
      `const done = arguments[arguments.length - 1];
       let v = 1;
       for (let i = 0; i < 1000; i += 1) v = [v];
       window.__HOST__.invoke(arguments[0], { event: 'x', [arguments[1]]: v })
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      [cmd, key],
    );
  assert.deepEqual(await deepCall('greet', 'name'), { ok: false, error: nesting });
  assert.deepEqual(await deepCall('event.emit', 'payload'), { ok: false, error: nesting });
  const raw = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     const text = '{"cmd":"greet","args":{"name":' + '['.repeat(100000) + ']'.repeat(100000) + '}}';
     window.webkit.messageHandlers.__host__.postMessage(text)
       .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e.message ?? e) }));`,
  );
  assert.deepEqual(raw, { ok: false, e: nesting });
  // Nesting the host can take still goes through.
  assert.deepEqual(await app.invoke('event.emit', { event: 'x', payload: deep(120) }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('greet', { name: 'Ann' }), { ok: true, value: 'Hello, Ann! Greetings from Quorel.' });
});

test('one deep event among forty loses only itself: the others arrive, in order', async () => {
  const result = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     const got = [];
     window.__HOST__.event.listen('burst', (e) => got.push(e.payload.n)).then(async () => {
       let deep = { n: 20 };
       for (let i = 0; i < 10000; i += 1) deep = { n: 20, inner: deep };
       const calls = [];
       for (let n = 0; n < 40; n += 1) {
         calls.push(window.__HOST__.event.emit('burst', n === 20 ? deep : { n }).then(() => 'ok', (e) => String(e)));
       }
       const answers = await Promise.all(calls);
       setTimeout(() => done({ got, deepAnswer: answers[20], others: answers.filter((a, i) => i !== 20 && a !== 'ok') }), 300);
     });`,
  );
  assert.equal(result.deepAnswer, 'invalid host call: the message is nested 128 levels deep or more');
  assert.deepEqual(result.others, []);
  assert.deepEqual(result.got, [...Array(40).keys()].filter((n) => n !== 20));
});

test('a lone surrogate in a string argument is named in the refusal', async () => {
  const lone = (code) =>
    `invalid host call: a string holds the lone surrogate \\u${code}, which is no Unicode text; strings sent to the host must be well-formed`;
  assert.deepEqual(await app.invoke('greet', { name: 'a\ud800b' }), { ok: false, error: lone('d800') });
  assert.deepEqual(await app.invoke('greet', { name: '\udc00' }), { ok: false, error: lone('dc00') });
  assert.deepEqual(await app.invoke('event.emit', { event: 'x', payload: { text: 'x\ud83d' } }), {
    ok: false,
    error: lone('d83d'),
  });
  // A whole pair is text like any other.
  assert.deepEqual(await app.invoke('greet', { name: '\ud83d\ude00' }), {
    ok: true,
    value: 'Hello, \u{1f600}! Greetings from Quorel.',
  });
});

test("the page's HTTP facility follows redirects only into its scope and keeps at most 64 KiB of a body", async () => {
  const fetchThrough = (url) =>
    app.execAsync(
      `const done = arguments[arguments.length - 1];
       window.__HOST_HTTP__.fetch(arguments[0], {}).then(
         (value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e) }));`,
      [url],
    );
  const out = await fetchThrough(`${BACKEND}/redirect-out`);
  assert.deepEqual(out, { ok: false, error: `url not allowed on the configured scope: http://127.0.0.1:${outside.address().port}/outside` });
  assert.deepEqual(outsideHits, [], 'the redirect out of the scope was not followed');

  const inside = await fetchThrough(`${BACKEND}/redirect-in`);
  assert.equal(inside.ok, true, inside.error);
  assert.equal(inside.value.status, 200);
  assert.equal(inside.value.body, 'landed');
  assert.equal(inside.value.url, `${BACKEND}/landing`);

  const big = await fetchThrough(`${BACKEND}/big`);
  assert.equal(big.ok, true, big.error);
  assert.equal(big.value.status, 200);
  assert.equal(big.value.body, `${'b'.repeat(64 * 1024)} [cut at 64 KiB]`);
});

test('seventeen keep-alive streams: the page cancels the ones it gave up on, and their places are free again', async () => {
  const open = (n) =>
    app.exec(
      `window.__keep = window.__keep || [];
       for (let i = 0; i < arguments[1]; i += 1) {
         const channel = new window.__HOST__.Channel();
         const entry = { channel, answer: null };
         window.__HOST__.invoke('stream_sse_request', { url: arguments[0], body: '{}', authToken: null, onEvent: channel })
           .then((v) => (entry.answer = { ok: true, v }), (e) => (entry.answer = { ok: false, e: String(e) }));
         window.__keep.push(entry);
       }`,
      [`${BACKEND}/keepalive`, n],
    );
  const answers = () => app.exec('return window.__keep.map((e) => e.answer)');
  await open(16);
  await waitFor(() => keepAlive.open === 16, { what: '16 keep-alive streams' });
  await open(1);
  await waitFor(async () => (await answers())[16] !== null, { what: 'the seventeenth answer' });
  assert.deepEqual((await answers())[16], { ok: false, e: 'HTTP request failed: too many streams at once (at most 16)' });

  // The page gives up on the first sixteen: each ends in the host, and its connection goes.
  const cancelled = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     Promise.all(window.__keep.slice(0, 16).map((e) => window.__HOST__.invoke('cancel_sse_request', { onEvent: e.channel }))).then(done, (e) => done(String(e)));`,
  );
  assert.deepEqual(cancelled, Array(16).fill(null));
  await waitFor(() => keepAlive.open === 0, { timeout: 5000, what: 'the host to end the transfers' });
  // The connections can close a moment before the page hears of the ends.
  await waitFor(async () => (await answers()).slice(0, 16).every((a) => a !== null), { timeout: 5000, what: 'the sixteen answers' });
  const ended = (await answers()).slice(0, 16);
  assert.deepEqual(ended, Array(16).fill({ ok: false, e: 'HTTP request failed: the page gave up on the stream' }));

  await open(1);
  await waitFor(() => keepAlive.open === 1, { what: 'a new stream in a freed place' });
  assert.equal(keepAlive.opened, 17);
  assert.equal((await answers())[17], null, 'the new stream runs');
  await app.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__HOST__.invoke('cancel_sse_request', { onEvent: window.__keep[17].channel }).then(done, done);`,
  );
  await waitFor(() => keepAlive.open === 0, { timeout: 5000, what: 'the last transfer to end' });
});

test('closing the floater during its stream ends the stream, and the host stays up', async () => {
  const main = await app.cmd('GET', '/window');
  assert.deepEqual(await app.invoke('open_floater_window', {}), { ok: true, value: null });
  const floater = await waitFor(async () => (await app.handles()).find((h) => h !== main), { what: 'the floater' });
  await app.switchTo(floater);
  await waitFor(() => app.exec('return !!window.__HOST__'), { what: "the floater's page" });
  await app.exec(
    `window.__HOST__.invoke('stream_sse_request', {
       url: arguments[0], body: '{}', authToken: null, onEvent: new window.__HOST__.Channel(),
     }).catch(() => {});`,
    [`${BACKEND}/hold`],
  );
  await waitFor(() => held.opened, { what: 'the held stream' });
  await app.cmd('DELETE', '/window');
  await app.switchTo(main);
  await waitFor(() => held.closed, { timeout: 5000, what: 'the host to end the transfer' });
  assert.deepEqual(await app.invoke('greet', { name: 'Ann' }), { ok: true, value: 'Hello, Ann! Greetings from Quorel.' });
});

test('a page cannot leave the app origin, and calls without the page library are refused', async () => {
  const before = await app.url();
  await app.exec('location.href = arguments[0]', [`${serverUrl}/`]);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.url(), before);
  assert.equal(await app.title(), 'Quorel');
  const raw = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.__host__
       .postMessage(JSON.stringify({ key: 'guess', cmd: 'greet', args: { name: 'x' } }))
       .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e.message ?? e) }));`,
  );
  assert.deepEqual(raw, { ok: false, e: 'invalid host call' });
});

test('closing the main window ends the process with exit code 0', async () => {
  await ensureDisplay();
  const dir = mkdtempSync(join(tmpdir(), 'quorel-exit-'));
  const env = { ...process.env, DISPLAY: currentDisplay() };
  const child = spawn(binary, ['--data-dir', dir], { env, stdio: 'ignore' });
  const exited = new Promise((ok) => child.once('exit', (code) => ok(code)));
  try {
    await waitFor(
      () =>
        new Promise((ok) => {
          const c = spawn(join(repo, 'build', 'tools', 'wm_close'), ['Quorel', String(child.pid)], {
            env,
            stdio: 'ignore',
          });
          c.once('exit', (code) => ok(code === 0));
        }),
      { step: 200, what: 'the main window' },
    );
    assert.equal(await exited, 0);
  } finally {
    child.kill();
    rmSync(dir, { recursive: true, force: true });
  }
});
