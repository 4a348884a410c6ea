// The reports archive's pages in the real executable against the stand-ins on their default
// ports: the signed-in radiologist deletes the only report of the last page, and the archive
// shows the page before it rather than an empty list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { floaterWindow, launchDefaultStandins, signIn, startApp, stopApp, waitFor } from './harness.mjs';
import { seededToken } from '../../standin/tests/seeded.mjs';

let standins;
let app;
const backend = (path) => `http://127.0.0.1:${standins.ports.backend}/agentic${path}`;
const text = () => app.exec('return document.body.innerText');
const button = (label) => app.find(`//button[normalize-space()='${label}']`, 'xpath');
const radiologistToken = () => seededToken(standins.urls.identity, 'radiologist');

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp();
  const [mainHandle] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  // The floater opens by itself; the test stays on the main window.
  await floaterWindow(app, mainHandle);
  await app.switchTo(mainHandle);
});
after(async () => {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

test('deleting the only report on the last page shows the page before it, not an empty archive', async () => {
  const token = await radiologistToken();
  const count = async () => (await (await fetch(backend('/api/v2/reports?page=1&page_size=16'), { headers: { Authorization: `Bearer ${token}` } })).json()).pagination.total;
  for (let total = await count(); total % 16 !== 1 || total < 17; total++) {
    await fetch(backend('/api/v2/reports'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({ title: `XR Chest ${total}`, transcript: 'xr chest', restructure_report: 'FINDINGS:\nClear lungs.' }),
    });
  }
  const total = await count();
  const last = Math.ceil(total / 16);
  // The archive loads its page when it opens.
  await app.click(await app.find('[data-testid=sidebar] [data-item=dashboard]'));
  await app.click(await app.find('[data-testid=sidebar] [data-item=reports]'));
  await waitFor(async () => /Reports Archive/.test(await text()), { what: 'the archive' });
  await app.click(await waitFor(() => app.find(`[data-page-button="${last}"]`), { timeout: 15000, what: 'the last page button' }));
  await waitFor(async () => (await app.exec('return document.querySelectorAll("[data-report-row]").length')) === 1, { timeout: 15000, what: 'the one report of the last page' });
  // The delete button shows while the pointer is over the row.
  const { x, y } = await app.exec("const r = document.querySelector('[data-report-row]').getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }");
  await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', origin: 'viewport', x, y }] }] });
  await app.click(await app.find('[data-report-row] [title="Delete report"]'));
  await app.click(await waitFor(() => button('Delete'), { what: 'the confirmation' }));
  await waitFor(async () => new RegExp(`Page ${last - 1} of ${last - 1} \\(${total - 1} reports\\)`).test(await text()), { timeout: 15000, what: 'the page before' });
  assert.equal(await app.exec('return document.querySelectorAll("[data-report-row]").length'), 16);
  assert.doesNotMatch(await text(), /No reports yet/);
});
