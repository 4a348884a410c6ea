// The application context in the real executable: the security policy on the embedded pages,
// the command authority, the link opener and storage that survives a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, stopApp, waitFor } from './harness.mjs';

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

test('local storage survives a restart', async () => {
  await app.exec(`localStorage.setItem('probe-key', 'kept')`);
  await stopApp(app);
  app = await startApp({ dataDir, env: { PATH: `${stubDir}:${process.env.PATH}` } });
  assert.equal(await app.exec(`return localStorage.getItem('probe-key')`), 'kept');
});
