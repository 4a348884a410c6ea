// The QC reviewer in the real executable against the stand-ins on their default ports: the
// dashboard shows what the stand-in computes from the stored reviews, and the floater opens as
// the QC reviewer's pill.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { floaterWindow, launchDefaultStandins, signIn, startApp, stopApp, waitFor } from './harness.mjs';
import { seededToken } from '../../standin/tests/seeded.mjs';

let standins;
let app;
let mainHandle;
const text = () => app.exec('return document.body.innerText');
const textOf = (css) => app.exec(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp();
  [mainHandle] = await app.handles();
});
after(async () => {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

async function qcApi(path) {
  const token = await seededToken(standins.urls.identity, 'qc_reviewer');
  const r = await fetch(`${standins.urls.backend}/api/v5/qc-review${path}`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(r.status, 200);
  return r.json();
}

test('the QC dashboard shows the stand-in figures and the latest reviews', async () => {
  await signIn(app, 'qc@quorel.test', 'qc-reviewer-pass', { landing: '/qc-dashboard' }).catch(async (e) => {
    throw new Error(`${e.message}: at ${await app.url()}: ${(await text()).slice(0, 200)}`);
  });
  const stats = await qcApi('/stats');
  const recent = await qcApi('/history?page=1&page_size=10');
  await waitFor(() => textOf('[data-card=total] [data-value]'), { what: 'the total' });
  assert.equal(await textOf('[data-card=total] [data-value]'), stats.total.toLocaleString('en-US'));
  const rate = stats.total ? Math.round((stats.passed / stats.total) * 100) : 0;
  assert.equal(await textOf('[data-card=pass-rate] [data-value]'), `${rate}%`);
  const rows = await app.exec('return document.querySelectorAll("[data-card=recent] tbody tr[data-review]").length');
  assert.equal(rows, recent.items.length);
  assert.ok(recent.items.length > 0, 'the stand-in seeds reviews');
  assert.match(await text(), new RegExp(`Showing ${recent.items.length} most recent`));
});

test("the QC reviewer's floater opens as the collapsed pill", async () => {
  const handle = await floaterWindow(app, mainHandle);
  await app.switchTo(handle);
  await waitFor(() => app.find('[data-floater=qc] .collapsed-pill'), { what: 'the QC pill' });
  assert.equal(await app.exec('return document.querySelector("[data-testid=qc-correction]")'), null, 'not expanded');
});
