// The floater window of the real executable: created on request at its computed place, and
// events reaching every window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { checkBackToBackRules, startApp, stopApp, waitFor } from './harness.mjs';

let app;
let mainHandle;
let floaterHandle;

before(async () => {
  app = await startApp();
  [mainHandle] = await app.handles();
});
after(async () => app && stopApp(app));

const listen = (name) =>
  app.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__seen = window.__seen || [];
     window.__HOST__.event.listen(arguments[0], (e) => window.__seen.push(e)).then(() => done(true));`,
    [name],
  );
const seen = () => app.exec('return window.__seen || []');

test('open_floater_window creates the floater collapsed at the bottom centre', async () => {
  assert.deepEqual(await app.invoke('open_floater_window', { expand: false }), { ok: true, value: null });
  const handles = await waitFor(async () => {
    const h = await app.handles();
    return h.length === 2 ? h : null;
  });
  floaterHandle = handles.find((h) => h !== mainHandle);
  await app.switchTo(floaterHandle);
  await waitFor(async () => (await app.url()).endsWith('/floater'), { what: 'the floater page' });
  const rect = await waitFor(async () => {
    const r = await app.rect();
    return r.width === 330 ? r : null;
  }, { what: 'the collapsed size' });
  assert.deepEqual(rect, { x: 795, y: 882, width: 330, height: 128 });
  // A second request shows and focuses the same window; nothing new is created.
  assert.deepEqual(await app.invoke('open_floater_window', {}), { ok: true, value: null });
  assert.equal((await app.handles()).length, 2);
});

test('events reach every window: page emits and host events', async () => {
  await app.switchTo(floaterHandle);
  await listen('report-generated');
  await listen('open-report-with-validation');
  await app.switchTo(mainHandle);
  await listen('open-report-with-validation');
  assert.deepEqual(
    await app.execAsync(
      `const done = arguments[arguments.length - 1];
       window.__HOST__.event.emit('report-generated', { report_id: 5 }).then(() => done(true));`,
    ),
    true,
  );
  await app.switchTo(floaterHandle);
  assert.deepEqual(
    await app.invoke('open_main_window_with_report', { reportId: 42, openValidation: true }),
    { ok: true, value: null },
  );
  const inFloater = await waitFor(async () => {
    const s = await seen();
    return s.length >= 2 ? s : null;
  });
  assert.deepEqual(inFloater.map((e) => [e.event, e.payload]), [
    ['report-generated', { report_id: 5 }],
    ['open-report-with-validation', { report_id: 42, open_validation: true }],
  ]);
  await app.switchTo(mainHandle);
  const inMain = await waitFor(async () => {
    const s = await seen();
    return s.length >= 1 ? s : null;
  });
  assert.deepEqual(inMain.map((e) => [e.event, e.payload]), [
    ['open-report-with-validation', { report_id: 42, open_validation: true }],
  ]);
});

test('hide_floater hides it and toggle_floater resizes the calling window', async () => {
  await app.switchTo(floaterHandle);
  assert.deepEqual(await app.invoke('toggle_floater', { expanded: true }), { ok: true, value: null });
  const rect = await waitFor(async () => {
    const r = await app.rect();
    return r.width === 560 ? r : null;
  }, { what: 'the expanded size' });
  // Centre and bottom edge kept: 795 + 165 - 280 = 680, 882 + 128 - 420 = 590.
  assert.deepEqual(rect, { x: 680, y: 590, width: 560, height: 420 });
  assert.deepEqual(await app.invoke('hide_floater'), { ok: true, value: null });
  assert.equal(await app.exec('return document.visibilityState'), 'hidden');
});

test('a rule run right after another reads the geometry the first one asked for', async () => {
  await app.switchTo(floaterHandle);
  await checkBackToBackRules(app);
});
