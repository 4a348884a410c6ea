// The page library's facility commands in the real executable: the window and desktop getters,
// web views, application information, paths and revealing a file, as the grant table lets them
// through.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { currentDisplay, startApp, stopApp, waitFor } from './harness.mjs';

let app;
const stubDir = mkdtempSync(join(tmpdir(), 'quorel-reveal-'));
const opened = join(stubDir, 'opened.txt');
const dataDir = mkdtempSync(join(tmpdir(), 'quorel-facility-'));

before(async () => {
  writeFileSync(join(stubDir, 'xdg-open'), `#!/bin/sh\necho "$1" >> '${opened}'\n`);
  chmodSync(join(stubDir, 'xdg-open'), 0o755);
  // No session bus: revealing falls back to opening the folder.
  app = await startApp({ dataDir, env: { PATH: `${stubDir}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' } });
});

after(async () => {
  if (app) await stopApp(app);
  rmSync(stubDir, { recursive: true, force: true });
  rmSync(dataDir, { recursive: true, force: true });
});

const value = async (cmd, args) => {
  const r = await app.invoke(cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${r.error}`);
  return r.value;
};

test("the main window's getters read the real window", async () => {
  assert.equal(await value('window.title'), 'Quorel');
  const outer = await value('window.outer_size');
  const inner = await value('window.inner_size');
  assert.ok(inner.width > 0 && inner.width <= outer.width && inner.height <= outer.height, JSON.stringify({ inner, outer }));
  assert.deepEqual(await value('webview.webview_size'), inner);
  const pos = await value('window.inner_position');
  assert.ok(Number.isInteger(pos.x) && Number.isInteger(pos.y));
  const flags = {};
  for (const f of ['is_visible', 'is_decorated', 'is_resizable', 'is_closable', 'is_enabled', 'is_minimized', 'is_fullscreen', 'is_always_on_top']) {
    flags[f] = await value(`window.${f}`);
  }
  assert.deepEqual(flags, {
    is_visible: true,
    is_decorated: true,
    is_resizable: true,
    is_closable: true,
    is_enabled: true,
    is_minimized: false,
    is_fullscreen: false,
    is_always_on_top: false,
  });
  assert.ok(['light', 'dark'].includes(await value('window.theme')));
  assert.ok((await value('window.get_all_windows')).includes('main'));
  assert.ok((await value('webview.get_all_webviews')).some((w) => w.label === 'main'));
});

test('the desktop: monitors, the monitor under a point and the pointer', async () => {
  const monitors = await value('window.available_monitors');
  assert.equal(monitors.length, 1);
  assert.deepEqual(monitors[0].size, { width: 1920, height: 1080 });
  assert.deepEqual(await value('window.monitor_from_point', { x: 100, y: 100 }), monitors[0]);
  assert.equal(await value('window.monitor_from_point', { x: 5000, y: 100 }), null);
  assert.deepEqual(await value('window.primary_monitor'), monitors[0]);
  execFileSync('xdotool', ['mousemove', '321', '234'], { env: { ...process.env, DISPLAY: currentDisplay() } });
  assert.deepEqual(await value('window.cursor_position'), { x: 321, y: 234 });
});

test('application information and paths', async () => {
  assert.equal(await value('app.name'), 'Quorel');
  assert.match(await value('app.version'), /^\d+\.\d+\.\d+/);
  assert.equal(await value('app.identifier'), 'com.tessaly.quorel');
  assert.equal(await value('path.join', { paths: ['/a', 'b', '../c'] }), '/a/c');
  assert.equal(await value('path.resolve_directory', { directory: 'appData' }), dataDir);
});

test('revealing a file opens its folder; a missing or relative path is refused', async () => {
  const item = join(stubDir, 'report.txt');
  writeFileSync(item, 'x');
  assert.equal(await value('opener.reveal_item_in_dir', { path: item }), null);
  await waitFor(() => existsSync(opened), { what: 'the opener' });
  assert.equal(readFileSync(opened, 'utf8'), `${stubDir}\n`);
  assert.deepEqual(await app.invoke('opener.reveal_item_in_dir', { path: join(stubDir, 'none') }), {
    ok: false,
    error: `path does not exist: ${join(stubDir, 'none')}`,
  });
  assert.deepEqual(await app.invoke('opener.reveal_item_in_dir', { path: 'report.txt' }), { ok: false, error: 'invalid path' });
});

test('a granted command with nothing here to act on says so', async () => {
  assert.deepEqual(await app.invoke('menu.new', {}), { ok: false, error: 'menu.new is not supported by this host' });
});
