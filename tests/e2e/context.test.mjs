// The application context in the real executable: the security policy on the embedded pages,
// the command authority, the link opener and storage that survives a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { currentDisplay, startApp, stopApp, waitFor } from './harness.mjs';

let app;
let server;
let remote;
const requests = [];
const stubDir = mkdtempSync(join(tmpdir(), 'quorel-opener-'));
const opened = join(stubDir, 'opened.txt');
const dataDir = mkdtempSync(join(tmpdir(), 'quorel-ctx-'));

before(async () => {
  server = http.createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': req.url.endsWith('.css') ? 'text/css' : 'text/javascript' });
    res.end(req.url.endsWith('.css') ? 'body { color: rgb(9, 9, 9) }' : 'window.__remoteRan = true;');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  remote = `http://127.0.0.1:${server.address().port}`;
  // The system opener, stubbed: records what it was asked to open.
  writeFileSync(join(stubDir, 'xdg-open'), `#!/bin/sh\necho "$1" >> '${opened}'\n`);
  chmodSync(join(stubDir, 'xdg-open'), 0o755);
  app = await startApp({ dataDir, env: { PATH: `${stubDir}:${process.env.PATH}` } });
});

after(async () => {
  if (app) await stopApp(app);
  server?.close();
  rmSync(stubDir, { recursive: true, force: true });
  rmSync(dataDir, { recursive: true, force: true });
});

test('the release policy: remote and unhashed scripts refused, the hashed one runs, eval works', async () => {
  assert.equal(await app.title(), 'Quorel');
  const r = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     const remote = document.createElement('script');
     remote.src = arguments[0] + '/remote.js';
     document.head.appendChild(remote);
     const inline = document.createElement('script');
     inline.textContent = 'window.__inlineRan = true;';
     document.head.appendChild(inline);
     const sheet = document.createElement('link');
     sheet.rel = 'stylesheet';
     sheet.href = arguments[0] + '/remote.css';
     document.head.appendChild(sheet);
     const styled = document.createElement('span');
     styled.setAttribute('style', 'color: rgb(1, 2, 3)');
     const styleEl = document.createElement('style');
     styleEl.textContent = '.probe-inline-style { outline-color: rgb(4, 5, 6); }';
     document.head.appendChild(styleEl);
     styled.className = 'probe-inline-style';
     document.body.appendChild(styled);
     setTimeout(() => done({
       remoteRan: window.__remoteRan === true,
       inlineRan: window.__inlineRan === true,
       hashedTag: typeof window.clarity === 'function',
       evalWorks: eval('1 + 1') === 2,
       styleAttr: getComputedStyle(styled).color,
       styleElement: getComputedStyle(styled).outlineColor,
     }), 700);`,
    [remote],
  );
  assert.deepEqual(r, {
    remoteRan: false,
    inlineRan: false,
    hashedTag: true,
    evalWorks: true,
    styleAttr: 'rgb(1, 2, 3)',
    styleElement: 'rgb(4, 5, 6)',
  });
  assert.deepEqual(requests, [], 'nothing was fetched from the remote host');
});

test('links: a target=_blank https link goes to the system opener, a file: link does not', async () => {
  await app.exec(
    `for (const [id, href] of [['web', 'https://example.test/guide'], ['file', 'file:///etc/passwd']]) {
       const a = document.createElement('a');
       a.id = 'probe-' + id; a.href = href; a.target = '_blank'; a.textContent = id;
       document.body.appendChild(a);
     }
     document.getElementById('probe-file').click();
     document.getElementById('probe-web').click();`,
  );
  const lines = await waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8'), {
    what: 'the opener',
  });
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(readFileSync(opened, 'utf8'), 'https://example.test/guide\n', lines);
  assert.match(await app.url(), /^quorel:\/\/localhost\//);
});

// xdotool on the test display: "keydown alt", "click 1", ...
function xdo(...args) {
  return new Promise((ok, fail) => {
    const c = spawn('xdotool', args, { env: { ...process.env, DISPLAY: currentDisplay() }, stdio: 'ignore' });
    c.once('exit', (code) => (code === 0 ? ok() : fail(new Error(`xdotool ${args}: ${code}`))));
  });
}

test('links: real clicks with Alt or Meta held do not open, a plain click does', async () => {
  rmSync(opened, { force: true });
  // One large link over the whole top of the page, so a click at a screen point lands on it.
  await app.exec(
    `const a = document.createElement('a');
     a.id = 'probe-held'; a.href = 'https://example.test/held'; a.target = '_blank';
     a.textContent = 'held';
     a.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:200px;z-index:99999;display:block;background:#fff';
     document.body.appendChild(a);
     window.__clicks = [];
     a.addEventListener('click', (e) => window.__clicks.push({ alt: e.altKey, meta: e.metaKey }));`,
  );
  const pos = (await app.invoke('window.outer_position')).value;
  const x = pos.x + 200;
  const y = pos.y + 100;
  await xdo('mousemove', String(x), String(y));
  await xdo('keydown', 'alt', 'click', '1', 'keyup', 'alt');
  // The X click reaches the page in its own time: let it land before the page's own click.
  await waitFor(async () => (await app.exec('return window.__clicks.length')) >= 1, { what: 'the Alt click' });
  // Meta has no key of its own in this display's keymap (Super is not Meta to the web view):
  // that click is made in the page, with the same path through the click handler.
  await app.exec(
    `document.getElementById('probe-held').dispatchEvent(
       new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, metaKey: true }))`,
  );
  // The clicks reached the link with their modifiers, and nothing was opened.
  const seen = await waitFor(async () => {
    const c = await app.exec('return window.__clicks');
    return c.length >= 2 && c;
  }, { what: 'two clicks on the link' });
  assert.deepEqual(seen.slice(0, 2), [{ alt: true, meta: false }, { alt: false, meta: true }]);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(existsSync(opened), false, 'nothing opened with Alt or Meta held');
  await xdo('click', '1');
  await waitFor(() => existsSync(opened), { what: 'the opener after a plain click' });
  assert.equal(readFileSync(opened, 'utf8'), 'https://example.test/held\n');
  await app.exec(`document.getElementById('probe-held').remove()`);
});

test('the floater may not close or resize itself through the shell, but host commands work', async () => {
  const [mainHandle] = await app.handles();
  assert.deepEqual(await app.invoke('open_floater_window', { expand: false }), { ok: true, value: null });
  const floater = await waitFor(async () => (await app.handles()).find((h) => h !== mainHandle));
  await app.switchTo(floater);
  for (const cmd of ['window.close', 'window.minimize', 'window.set_size']) {
    const r = await app.invoke(cmd, {});
    assert.equal(r.ok, false, cmd);
    assert.match(r.error, /not allowed/, cmd);
  }
  assert.equal((await app.invoke('window.outer_size')).ok, true);
  assert.deepEqual(await app.invoke('greet', { name: 'floater' }), {
    ok: true,
    value: 'Hello, floater! Greetings from Quorel.',
  });
  assert.equal((await app.handles()).length, 2);
  await app.switchTo(mainHandle);
});

test("the page library's HTTP bridge fetches inside the HTTP scope and refuses outside it", async (t) => {
  const fetchThrough = (url, init) =>
    app.execAsync(
      `const done = arguments[arguments.length - 1];
       window.__HOST_HTTP__.fetch(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e) }));`,
      [url, init],
    );
  // Outside the scope: another port of the loopback service, plain HTTP to the API host.
  for (const url of [`${remote}/remote.js`, 'http://127.0.0.1:8004/x', 'http://api.quorel.example/x']) {
    const r = await fetchThrough(url, {});
    assert.equal(r.ok, false, url);
    assert.match(r.error, /not allowed on the configured scope/, url);
  }
  assert.deepEqual(requests, [], 'nothing reached the server outside the scope');
  // Inside it: the loopback service on port 8003, when that port is free here.
  const local = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      res.writeHead(201, { 'content-type': 'application/json', 'x-probe': 'yes' });
      res.end(JSON.stringify({ method: req.method, body, probe: req.headers['x-client'] }));
    });
  });
  const free = await new Promise((ok) => {
    local.once('error', () => ok(false));
    local.listen(8003, '127.0.0.1', () => ok(true));
  });
  if (!free) {
    // Another service (a back-end stand-in) holds the port: any answer of its shows the way.
    const r = await fetchThrough('http://127.0.0.1:8003/', {});
    assert.equal(r.ok, true, r.error);
    assert.equal(typeof r.value.status, 'number');
    t.diagnostic('port 8003 is taken here: checked the answer of the service on it');
    return;
  }
  try {
    const r = await fetchThrough('http://127.0.0.1:8003/agentic/probe', {
      method: 'POST',
      headers: { 'x-client': 'page', 'content-type': 'text/plain' },
      body: 'hello',
    });
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.status, 201);
    assert.deepEqual(JSON.parse(r.value.body), { method: 'POST', body: 'hello', probe: 'page' });
    assert.ok(r.value.headers.some(([k, v]) => k.toLowerCase() === 'x-probe' && v === 'yes'));
  } finally {
    local.close();
  }
});

test('local storage survives a restart', async () => {
  await app.exec(`localStorage.setItem('probe-key', 'kept')`);
  await stopApp(app);
  app = await startApp({ dataDir, env: { PATH: `${stubDir}:${process.env.PATH}` } });
  assert.equal(await app.exec(`return localStorage.getItem('probe-key')`), 'kept');
});
