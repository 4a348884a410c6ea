// The real executable under Xvfb: main window, commands, channels, origin refusal, exit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, stopApp, ensureDisplay, binary, repo, waitFor, currentDisplay } from './harness.mjs';

let app;
let server;
let serverUrl;

before(async () => {
  server = http.createServer((req, res) => {
    if (req.url === '/stream') {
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
  serverUrl = `http://127.0.0.1:${server.address().port}`;
  app = await startApp();
});

after(async () => {
  if (app) await stopApp(app);
  server?.close();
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
    [`${serverUrl}/stream`],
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
