// The dashboard in the real executable against the stand-ins on their default ports: after
// sign-in it shows the seeded radiologist's figures and newest reports, and a report generated
// in the floater (dictated through the speech stand-in, Alt+C) reloads both, the new one on top.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { floaterWindow, MOCK_CAPTURE, signIn, sleep, startAppWithStandins, stopAppAndStandins, waitFor, xkey, xkeys } from './harness.mjs';
import { seededToken } from '../../standin/tests/seeded.mjs';

let standins;
let app;
let mainHandle;
let floaterHandle;
let token;
const text = () => app.exec('return document.body.innerText');

before(async () => {
  ({ standins, app, mainHandle } = await startAppWithStandins({ env: MOCK_CAPTURE }));
  token = await seededToken(standins.urls.identity, 'radiologist');
});
after(() => stopAppAndStandins({ app, standins }));

const api = async (path) => (await fetch(standins.urls.backend + path, { headers: { Authorization: `Bearer ${token}` } })).json();

// What the dashboard shows: the two counts, the modality names and the rows' ids, newest first.
const shown = () =>
  app.exec(`
    const figure = (card) => document.querySelector('[data-testid=' + card + '] [data-figure]')?.innerText ?? null;
    return {
      total: figure('total-reports'),
      week: figure('reports-this-week'),
      modalities: [...document.querySelectorAll('[data-testid=modality-mix] li')].map((li) => li.dataset.modality),
      rows: [...document.querySelectorAll('[data-testid=recent-reports] tbody tr[data-report-id]')].map((r) => Number(r.dataset.reportId)),
      first: document.querySelector('[data-testid=recent-reports] tbody tr[data-report-id]')?.innerText ?? '',
    };`);

const expected = (stats, list) => ({
  total: stats.totalReports.toLocaleString('en-US'),
  week: String(stats.reportsThisWeek),
  modalities: stats.modalityMix.slice(0, 4).map((m) => m.modality),
  rows: list.reports.map((r) => r.report_id),
});
const pickShown = ({ first, ...rest }) => rest;
const same = (a, b) => {
  try {
    assert.deepEqual(a, b);
    return true;
  } catch {
    return false;
  }
};

let initial;

test("signed in, the dashboard shows the stand-in's figures and newest reports", async () => {
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  await waitFor(() => app.find('[data-page="dashboard"]'), { what: 'the dashboard' });
  const stats = await api('/api/v2/dashboard/stats');
  const list = await api('/api/v2/reports?page=1&page_size=10');
  assert.ok(stats.totalReports >= 40, 'the seeded archive');
  await waitFor(async () => same(pickShown(await shown()), expected(stats, list)), {
    timeout: 20000,
    what: 'the figures and rows of the stand-in',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await shown())} vs ${JSON.stringify(expected(stats, list))}`);
  });
  assert.match(await text(), /System Overview/);
  initial = stats;
});

test('a report generated in the floater reloads the dashboard with it on top', async () => {
  floaterHandle = await floaterWindow(app, mainHandle);
  await app.switchTo(floaterHandle);
  standins.speech.setDefault({
    steps: [
      { afterFrames: 3, partial: 'MRI lumbar spine' },
      { afterFrames: 8, final: 'MRI lumbar spine. 52 year old female. Disc bulge at L4 L5.' },
    ],
  });
  await waitFor(async () => /Ready/.test(await text()), { timeout: 20000, what: 'the floater page' });
  await sleep(500);
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => /disc bulge/i.test(await text()), { timeout: 20000, what: 'the dictated text' });
  await xkey('alt+c');
  await waitFor(async () => /IMPRESSION/.test(await app.exec("return document.querySelector('.styled-report-content')?.innerText ?? ''")), {
    timeout: 30000,
    what: 'the generated report',
  });

  const list = await api('/api/v2/reports?page=1&page_size=10');
  const made = list.reports[0];
  assert.equal(made.title, 'MRI Lumbar Spine');
  await app.switchTo(mainHandle);
  await waitFor(async () => (await shown()).rows[0] === made.report_id, { timeout: 20000, what: 'the new report on top' }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await shown())}`);
  });
  const stats = await api('/api/v2/dashboard/stats');
  assert.equal(stats.totalReports, initial.totalReports + 1);
  await waitFor(async () => same(pickShown(await shown()), expected(stats, list)), {
    timeout: 20000,
    what: 'the new figures',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await shown())} vs ${JSON.stringify(expected(stats, list))}`);
  });
  const first = (await shown()).first;
  assert.match(first, new RegExp(`ORD-${made.report_id}`));
  assert.match(first, /MRI Lumbar Spine/);
  assert.match(first, /52y, female/);
  assert.match(first, /Just now|1m ago/);
});
