// The main window's dashboard in Chromium, against the stand-ins with a fake host: the figures
// and the recent reports are the back-end's, a generated report reloads both, and the floater's
// request to open a report takes the workspace to the archive.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, idTokenFor, until } from './harness.mjs';
import { onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const radiologist = seedUsers.find((u) => u.role === 'radiologist');

let env;
let api;
before(async () => {
  env = await setUpApp();
  const token = await idTokenFor(env.standins.urls.identity, radiologist.email, radiologist.password);
  api = async (path, { method = 'GET', body } = {}) => {
    const r = await fetch(env.standins.urls.backend + path, {
      method,
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return r.json();
  };
});
after(() => env?.stop());

const backendLog = async () => (await control(env.standins.urls.backend, '/__control/log')).entries;
const statsCalls = async () => (await backendLog()).filter((e) => e.method === 'GET' && e.path.endsWith('/api/v2/dashboard/stats')).length;

async function signedInDashboard() {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await signIn(page, radiologist);
  await waitPath(page, '/');
  await page.locator('[data-page="dashboard"]').waitFor();
  return page;
}

const rowIds = (page) => page.locator('[data-testid=recent-reports] tbody tr[data-report-id]').evaluateAll((rows) => rows.map((r) => Number(r.dataset.reportId)));
const figureOf = (page, card) => page.locator(`[data-testid=${card}] [data-figure]`).innerText();

// The trend as the card must draw it: 120 x 48, values between y 4 and y 44.
function trendPath(counts) {
  const max = Math.max(...counts);
  const min = Math.min(...counts);
  const range = max - min || 1;
  const r2 = (n) => Math.round(n * 100) / 100;
  return counts.map((v, i) => `${i === 0 ? 'M' : ' L'}${r2((i / (counts.length - 1)) * 120)},${r2(48 - ((v - min) / range) * 40 - 4)}`).join('');
}

test("the dashboard shows the stand-in's figures and newest reports, and reloads both on a generated report", async () => {
  const page = await signedInDashboard();
  const stats = await api('/api/v2/dashboard/stats');
  const list = await api('/api/v2/reports?page=1&page_size=10');
  assert.ok(stats.totalReports >= 40);

  await page.getByRole('heading', { name: 'System Overview' }).waitFor();
  await until(async () => (await figureOf(page, 'total-reports')) === stats.totalReports.toLocaleString('en-US'), { timeoutMs: 10000 });
  assert.equal(await figureOf(page, 'reports-this-week'), String(stats.reportsThisWeek));
  assert.equal(await page.locator('[data-testid=total-reports] path[data-line]').getAttribute('d'), trendPath(stats.dailyReportCounts));
  const caption = stats.weekOverWeekPct === null ? 'vs. last 7 days' : 'compared to the previous 7 days';
  await page.locator('[data-testid=reports-this-week]').getByText(caption).waitFor();

  const total = stats.modalityMix.reduce((a, m) => a + m.count, 0);
  const bars = await page.locator('[data-testid=modality-mix] li').evaluateAll((lis) => lis.map((li) => [li.dataset.modality, li.innerText.trim().split(/\s+/).at(-1)]));
  assert.deepEqual(bars, stats.modalityMix.slice(0, 4).map((m) => [m.modality, `${Math.round((m.count / total) * 100)}%`]));

  await until(async () => (await rowIds(page)).length === 10, { timeoutMs: 10000 });
  assert.deepEqual(await rowIds(page), list.reports.map((r) => r.report_id));
  const first = page.locator('[data-testid=recent-reports] tbody tr').first();
  const cells = await first.locator('td').allInnerTexts();
  const newest = list.reports[0];
  assert.equal(cells[0], `ORD-${newest.report_id}`);
  assert.equal(cells[1], newest.title);
  assert.equal(cells[3], newest.latest_version.version_label ?? 'Draft');
  assert.match(cells[4], /^(Just now|\d+[mhd] ago)$/);
  await page.getByText('Showing 10 most recent reports').waitFor();

  // A report made elsewhere shows up only when the floater says one was generated.
  const before = await statsCalls();
  const made = await api('/api/v2/reports', { method: 'POST', body: { title: 'MRI Brain', transcript: 'mri brain', age: 61, gender: 'Male', restructure_report: 'MRI BRAIN' } });
  await page.evaluate(() => window.__fakeHost.hostEmit('report-generated', { report_id: 0 }));
  await until(async () => (await rowIds(page))[0] === made.report_id, { timeoutMs: 10000 });
  await until(async () => (await figureOf(page, 'total-reports')) === (stats.totalReports + 1).toLocaleString('en-US'), { timeoutMs: 10000 });
  assert.equal(await statsCalls(), before + 1);
  const cellsNow = await page.locator('[data-testid=recent-reports] tbody tr').first().locator('td').allInnerTexts();
  assert.deepEqual(cellsNow.slice(0, 5), [`ORD-${made.report_id}`, 'MRI Brain', '61y, Male', 'Draft', 'Just now']);

  // The row's button opens nothing; the row itself opens the report in the archive.
  const section = () => page.locator('[data-page=main-workspace]').getAttribute('data-section');
  await page.locator('[data-testid=recent-reports] tbody tr').first().getByRole('button', { name: 'Report actions' }).click();
  assert.equal(await section(), 'dashboard');
  await page.locator(`[data-testid=recent-reports] tr[data-report-id="${list.reports[1].report_id}"]`).click();
  await until(async () => (await section()) === 'reports');
  await page.close();
});

test('"open-report-with-validation" from the floater takes the workspace to the archive', async () => {
  const page = await signedInDashboard();
  await until(() => page.evaluate(() => window.__fakeHost.listenerCount('open-report-with-validation') > 0), { timeoutMs: 10000 });
  await page.evaluate(() => window.__fakeHost.hostEmit('open-report-with-validation', { report_id: 7, open_validation: true }));
  await page.locator('[data-page=main-workspace][data-section=reports]').waitFor();
  // Leaving the dashboard stops its listening for generated reports: the archive reloads its own
  // list, the dashboard's figures are not asked for.
  const stats = await statsCalls();
  await page.evaluate(() => window.__fakeHost.hostEmit('report-generated', { report_id: 0 }));
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(await statsCalls(), stats);
  await page.close();
});
