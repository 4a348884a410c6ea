// The floater under a real window manager (openbox): it stays in sight above the radiologist's
// full-screen viewer while the viewer has the focus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { checkBackToBackRules, currentDisplay, ensureDisplay, paintProbePill, screenRgb, startApp, startOpenbox, stopApp, switchToCollapsedFloater, waitFor } from './harness.mjs';

const dir = mkdtempSync(join(tmpdir(), 'quorel-wm-'));
const env = () => ({ ...process.env, DISPLAY: currentDisplay() });
let wm;
let app;
let floaterHandle;
const children = [];

// The stand-in viewer: xev's window, which openbox makes full screen and focuses.
const RC = `<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <applications>
    <application title="Event Tester"><fullscreen>yes</fullscreen><focus>yes</focus></application>
  </applications>
</openbox_config>`;

before(async () => {
  await ensureDisplay();
  writeFileSync(join(dir, 'rc.xml'), RC);
  wm = await startOpenbox(['--config-file', join(dir, 'rc.xml')]);
  app = await startApp();
});

after(async () => {
  for (const c of children) c.kill();
  if (app) await stopApp(app);
  wm?.kill();
  rmSync(dir, { recursive: true, force: true });
});

function prop(id, name) {
  return execFileSync('xprop', ['-id', String(id), name], { env: env() }).toString();
}

// Share of a rectangle of the screen that shows the floater's (magenta) pill.
function pillShare({ x, y, width, height }) {
  const raw = screenRgb();
  let hits = 0, n = 0;
  for (let j = y; j < y + height; j += 2) {
    for (let i = x; i < x + width; i += 2) {
      const o = (j * 1920 + i) * 3;
      if (raw[o] > 180 && raw[o + 1] < 30 && raw[o + 2] > 180) hits += 1;
      n += 1;
    }
  }
  return hits / n;
}

test('the floater stays above a focused full-screen window of another program', async () => {
  const [mainHandle] = await app.handles();
  assert.deepEqual(await app.invoke('open_floater_window', { expand: false }), { ok: true, value: null });
  floaterHandle = await switchToCollapsedFloater(app, mainHandle);
  await paintProbePill(app, 'rgb(220,0,220)');
  const rect = await app.rect();
  // The painted pill reaches the screen after a frame, later on a loaded machine.
  await waitFor(() => pillShare(rect) > 0.5, { timeout: 10000, what: 'the pill shown before the viewer starts' });

  const viewer = spawn('xev', [], { env: env(), stdio: 'ignore' });
  children.push(viewer);
  const id = await waitFor(() => {
    try {
      return execFileSync('xdotool', ['search', '--name', 'Event Tester'], { env: env() }).toString().trim().split('\n')[0];
    } catch {
      return null;
    }
  }, { what: 'the viewer window' });
  // The viewer really is full screen and has the focus.
  await waitFor(() => /_NET_WM_STATE_FULLSCREEN/.test(prop(id, '_NET_WM_STATE')), { what: 'a full-screen viewer' });
  await waitFor(() => execFileSync('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { env: env() }).toString().includes(`0x${Number(id).toString(16)}`), {
    what: 'the viewer focused',
  }).catch(() => null);
  const active = execFileSync('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { env: env() }).toString();
  assert.match(active, new RegExp(`0x0*${Number(id).toString(16)}\\b`), 'the viewer has the focus');
  await waitFor(async () => pillShare(await app.rect()) > 0.5, { timeout: 10000, what: 'the pill shown above the full-screen viewer' });

  // The viewer closes: the floater is still there, above the ordinary windows.
  viewer.kill();
  await waitFor(async () => pillShare(await app.rect()) > 0.5, { timeout: 10000, what: 'the pill shown after the viewer closed' });
});

test('under the window manager a rule run right after another reads the geometry the first asked for', async () => {
  await app.switchTo(floaterHandle);
  await checkBackToBackRules(app);
});
