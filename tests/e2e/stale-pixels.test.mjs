// The see-through floater in the real executable leaves nothing behind on screen: words typed
// into a generated report and undone are gone from the screen as from the page, with and without
// a compositing manager, over a backdrop of one known colour; and its report panel's glass looks
// the same without the backdrop blur it no longer draws.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { currentDisplay, differingPixels, launchDefaultStandins, reportOverBackdrop, screenRows, sleep, startApp, stopApp, waitFor } from './harness.mjs';

let standins;
let app;
let floaterHandle;
const xenv = () => ({ ...process.env, DISPLAY: currentDisplay() });
const text = () => app.exec('return document.body.innerText');
const html = () => app.exec("return document.querySelector('.styled-report-content').innerHTML");

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp();
  floaterHandle = await reportOverBackdrop(app);
  await sleep(3000);
});
after(async () => {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

async function typeAndUndo(what) {
  const editor = await waitFor(() => app.find('.styled-report-content[contenteditable=true]'), { what: 'the editor' });
  await app.click(editor);
  await sleep(1500);
  const r = await app.exec(`const r = document.querySelector('.styled-report-content').getBoundingClientRect();
    return { x: Math.round(r.x) + 4, y: Math.round(r.y) + 4, w: Math.round(r.width) - 8, h: Math.round(r.height) - 8 }`);
  const win = await app.rect();
  const rect = { ...r, x: r.x + win.x, y: r.y + win.y };
  const page = await html();
  const shown = screenRows(rect);
  await app.type(editor, ' WIDE WORDS ADDED HERE FOR THE UNDO');
  await waitFor(async () => /WIDE WORDS/.test(await text()), { what: 'the typed words' });
  await sleep(1500);
  assert.ok(differingPixels(shown, screenRows(rect)) > 500, `${what}: the typed words show`);
  await app.type(editor, '\uE009z\uE009');
  await waitFor(async () => (await html()) === page, { what: 'the undone page' });
  await sleep(1500);
  // The caret may sit elsewhere: a line of its height at most.
  const left = differingPixels(shown, screenRows(rect));
  assert.ok(left < 60, `${what}: ${left} pixels of the undone words are still on screen`);
}

// The panel's glass has no backdrop blur: without a GPU it took some 40 ms of every frame, for
// nothing on screen (the page holds nothing behind the panel; the desktop under the see-through
// window is not the page's to blur). Put back, it must still change no pixel.
test('the report panel looks the same with the glass blur put back, under a compositing manager', async () => {
  const compositor = spawn('xcompmgr', [], { env: xenv(), stdio: 'ignore' });
  try {
    await sleep(1500);
    const win = await app.rect();
    const r = await app.exec(`const r = document.querySelector('.report-dock').getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) }`);
    // The dock with its panel's shadows around it, on the screen.
    const x = Math.max(0, win.x + r.x - 110);
    const y = Math.max(0, win.y + r.y - 80);
    const rect = { x, y, w: Math.min(r.w + 220, 1920 - x), h: Math.min(r.h + 220, 1080 - y) };
    const blur = (on) =>
      app.exec(`document.querySelector('.report-mode-panel').style.backdropFilter = arguments[0] ? 'blur(22px) saturate(1.3)' : '';`, [on]);
    const without = screenRows(rect);
    await blur(true);
    await sleep(1500);
    const blurred = screenRows(rect);
    await blur(false);
    assert.ok(differingPixels(without, screenRows(rect)) === 0, 'the panel is drawn as it was once the blur is gone again');
    assert.equal(differingPixels(without, blurred, 16), 0, 'no pixel of the panel or its shadows changes with the blur');
  } finally {
    compositor.kill();
  }
  await sleep(1500);
});

test('words undone in the report panel leave no pixels behind, without and with a compositing manager', async () => {
  await typeAndUndo('no compositing manager');
  const compositor = spawn('xcompmgr', [], { env: xenv(), stdio: 'ignore' });
  try {
    await sleep(1500);
    await typeAndUndo('with xcompmgr');
  } finally {
    compositor.kill();
  }
});
