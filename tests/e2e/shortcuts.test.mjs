// System-wide keys in the real executable: the Alt-key hook, push-to-talk, F9 and the toggle
// chord, and a second program that finds the shortcuts taken.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, stopApp, waitFor, xkey, binary, currentDisplay } from './harness.mjs';

const EVENTS = [
  'floater-option-tap',
  'floater-generate',
  'floater-mic-toggle',
  'floater-set-expanded',
  'floater-set-collapsed',
  'floater-minimize-report-mode',
];
let app;
let mainHandle;

before(async () => {
  app = await startApp();
  [mainHandle] = await app.handles();
  await app.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__seen = [];
     window.__fromHost = [];
     Promise.all(arguments[0].map((n) => window.__HOST__.event.listen(n, (e) => {
       window.__seen.push(e.event);
       // The host's own events carry no window label; the page's Alt handler's carry its own.
       if (e.windowLabel === null) window.__fromHost.push(e.event);
     })))
       .then(() => done(true));`,
    [EVENTS],
  );
});
after(async () => app && stopApp(app));

async function expectEvents(keys, expected) {
  await app.switchTo(mainHandle);
  await app.exec('window.__seen.length = 0; window.__fromHost.length = 0');
  for (const k of keys) await xkey(k);
  await waitFor(async () => {
    const s = await app.exec('return window.__seen.slice()');
    return s.length >= expected.length ? s : null;
  }, { what: `events after ${keys}` }).catch(() => null);
  await new Promise((r) => setTimeout(r, 250)); // let a duplicate land before the next keys
  const settled = await app.exec('return window.__seen.slice()');
  // The focused page emits the Alt taps and Alt+C itself as well (the floater drops the
  // duplicate), so a repeat of the same event right after counts once here.
  const once = settled.filter((e, i) => i === 0 || e !== settled[i - 1]);
  assert.deepEqual(once, expected, `after ${keys.join(' ')}`);
  // Every expected event came from the host itself, not only from the focused page.
  const fromHost = await app.exec('return window.__fromHost.slice()');
  assert.deepEqual(fromHost, expected, `from the host after ${keys.join(' ')}`);
}

test('Alt alone is a tap, Alt+C asks to generate, Shift+Z toggles the microphone', async () => {
  await expectEvents(['alt'], ['floater-option-tap']);
  await expectEvents(['alt+c'], ['floater-generate']);
  await expectEvents(['shift+z'], ['floater-mic-toggle']);
});

test('F9 expands the floater and the toggle chord collapses it again', async () => {
  assert.deepEqual(await app.invoke('open_floater_window', { expand: false }), { ok: true, value: null });
  const floater = await waitFor(async () => (await app.handles()).find((h) => h !== mainHandle));
  const rectOf = async () => {
    await app.switchTo(floater);
    return app.rect();
  };
  await waitFor(async () => (await rectOf()).width === 330, { what: 'the collapsed floater' });
  await expectEvents(['F9'], ['floater-set-expanded']);
  assert.deepEqual(await rectOf(), { x: 680, y: 590, width: 560, height: 420 });
  await expectEvents(['shift+x'], ['floater-set-collapsed']);
  assert.deepEqual(await rectOf(), { x: 795, y: 882, width: 330, height: 128 });
});

test('a second program finds the shortcuts taken, warns and goes on; on Wayland it says so once', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'quorel-second-'));
  // Started from another program: Quorel holds every chord while it does not have the focus.
  const launcher = spawn('xev', [], { env: { ...process.env, DISPLAY: currentDisplay() }, stdio: 'ignore' });
  await waitFor(() => {
    try {
      const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Event Tester$'], { env: { ...process.env, DISPLAY: currentDisplay() } });
      execFileSync('xdotool', ['windowfocus', '--sync', String(id).trim().split('\n')[0]], { env: { ...process.env, DISPLAY: currentDisplay() } });
      return true;
    } catch {
      return false;
    }
  }, { what: 'the launcher focused' });
  await new Promise((r) => setTimeout(r, 300));
  // A Wayland session's variable: the program still runs on the X display (XWayland's role).
  const second = spawn(binary, ['--data-dir', dir], {
    env: { ...process.env, DISPLAY: currentDisplay(), WAYLAND_DISPLAY: 'wayland-quorel-test' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  second.stderr.on('data', (d) => (stderr += d));
  try {
    await waitFor(() => stderr.includes('PTT shortcut'), {
      what: 'the start-up warnings',
    });
    assert.match(stderr, /Warning: .*HotKey already registered: shift\+KeyX\n/);
    assert.match(
      stderr,
      /\nThe app will continue without the global hotkey\. You can still use the floater from the main window\.\n/,
    );
    assert.match(stderr, /Warning: Failed to register open-floater hotkey \(F9\): HotKey already registered: F9\n/);
    assert.match(stderr, /Warning: .*Failed to register PTT shortcut: HotKey already registered: shift\+KeyZ\n/);
    assert.equal(second.exitCode, null, 'the second program keeps running');
    assert.equal(stderr.split('Wayland session').length - 1, 1, stderr);
  } finally {
    launcher.kill();
    // Gone before its folder goes: a program still running writes its cache into the folder
    // being removed, and its web processes may do so a moment after it.
    if (second.exitCode === null && second.signalCode === null) {
      const exited = new Promise((resolve) => second.once('exit', resolve));
      second.kill();
      await exited;
    }
    rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
});

test("the page library's global-shortcut API registers through the host's hotkey service", async () => {
  await app.switchTo(mainHandle);
  const call = (method, shortcut) =>
    app.execAsync(
      `const done = arguments[arguments.length - 1];
       window.__HOST_GLOBAL_SHORTCUT__[arguments[0]](arguments[1]).then(
         (value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e) }));`,
      [method, shortcut],
    );
  assert.deepEqual(await call('isRegistered', 'Ctrl+Alt+KeyK'), { ok: true, value: false });
  assert.deepEqual(await call('register', 'Ctrl+Alt+KeyK'), { ok: true, value: null });
  assert.deepEqual(await call('isRegistered', 'control+alt+k'), { ok: true, value: true });
  // F9 is the host's own: registering it again is refused like a chord held elsewhere.
  assert.deepEqual(await call('isRegistered', 'F9'), { ok: true, value: true });
  assert.match((await call('register', 'F9')).error, /HotKey already registered: F9/);
  assert.deepEqual(await call('unregister', 'Ctrl+Alt+KeyK'), { ok: true, value: null });
  assert.deepEqual(await call('isRegistered', 'Ctrl+Alt+KeyK'), { ok: true, value: false });
  assert.match((await call('register', 'Hyper+K')).error, /invalid shortcut/);
  // Registering or dropping everything at once stays refused.
  assert.equal((await app.invoke('global_shortcut.unregister_all', {})).ok, false);
});
