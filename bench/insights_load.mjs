// Insights with a large team in the stand-in's store (500 users, about 50,000 reviews), in
// Chromium on the real app build: for each tab, from the arrival of the last of its answers to
// the frame that shows it (the impact tab: with its fidelity figures too), and re-sorting the
// users tables of the reviews and impact tabs from a header click to the next frame. Prints medians and
// worst cases with the load average at the start and the end.
//   node bench/insights_load.mjs [rounds] [users]
import { loadavg } from 'node:os';
import { onboarded, setUpApp, signIn, waitPath } from '../tests/browser/fixtures/app/harness.mjs';
import { seedUsers } from '../standin/seed.mjs';
import { insightUsersOfSize } from '../standin/backend/seedInsights.mjs';
import { layInsights } from '../standin/backend/routes/insights.mjs';

const rounds = Number(process.argv[2] ?? 8);
const users = Number(process.argv[3] ?? 500);
const admin = seedUsers.find((u) => u.role === 'admin');
const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');

console.log(`load average at start: ${load()}`);
const env = await setUpApp();
try {
  const db = env.standins.backend.db;
  layInsights(db, { users: insightUsersOfSize(users) }, { replace: true });
  const count = (table) => db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get().n;
  console.log(`store: ${count('insight_people')} users, ${count('qc_reviews')} reviews, ${count('insight_reports')} reports`);

  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await signIn(page, admin);
  await waitPath(page, '/');
  await page.locator('[data-testid=sidebar] [data-item=insights]').click();
  await waitPath(page, '/insights');
  await page.locator('[data-panel=clickhouse]').waitFor({ timeout: 120000 });

  // Selecting a tab fetches its answers again; this waits for all of them and for the tab's
  // content, then for the frame after it.
  const TABS = {
    clickhouse: { answers: /\/insights\/clickhouse\//, count: 3, ready: '[data-panel=clickhouse] [data-table=leaderboard] tbody tr' },
    tessaly: { answers: /\/insights\/tessaly\//, count: 6, ready: '[data-panel=tessaly] [data-table=tessaly-users] tbody tr' },
    impact: {
      answers: /\/insights\/(impact\/|fidelity)/,
      count: 3,
      ready: '[data-panel=impact] [data-table=impact-users] tbody tr',
      also: '[data-kpi="Avg Tessaly fidelity"] [data-kpi-value]',
    },
  };
  const open = (tab) =>
    page.evaluate(
      ({ tab, answers, count, ready, also }) =>
        new Promise((resolve) => {
          performance.clearResourceTimings();
          const pattern = new RegExp(answers);
          const start = performance.now();
          document.querySelector(`[data-tab=${tab}]`).click();
          const check = () => {
            const got = performance.getEntriesByType('resource').filter((e) => pattern.test(e.name) && e.responseEnd > 0);
            const shown = document.querySelector(ready) && (!also || /%$/.test(document.querySelector(also)?.textContent ?? ''));
            if (got.length >= count && shown) {
              requestAnimationFrame(() =>
                setTimeout(() => {
                  const end = performance.now();
                  const last = Math.max(...got.map((e) => e.responseEnd));
                  const table = document.querySelector(ready).closest('table');
                  const drawn = table.querySelectorAll('tbody tr:not([data-spacer])').length;
                  resolve({ paint: end - last, answers: last - start, rows: Number(table.getAttribute('aria-rowcount') ?? drawn + 1) - 1, drawn });
                }, 0),
              );
            } else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        }),
      { tab, ...TABS[tab], answers: TABS[tab].answers.source },
    );

  const stat = (values) => {
    const v = [...values].sort((a, b) => a - b);
    return `median ${v[Math.floor(v.length / 2)].toFixed(1)} ms, worst ${v.at(-1).toFixed(1)} ms`;
  };
  for (const tab of Object.keys(TABS)) {
    const runs = [];
    // The first round warms the stand-in's and the page's caches; it is not counted.
    for (let i = 0; i <= rounds; i++) {
      const other = tab === 'clickhouse' ? 'tessaly' : 'clickhouse';
      await page.click(`[data-tab=${other}]`);
      await page.locator(`[data-panel=${other}]`).waitFor({ timeout: 120000 });
      const r = await open(tab);
      if (i > 0) runs.push(r);
    }
    console.log(`tab ${tab.padEnd(10)} (${runs[0].rows} rows, ${runs[0].drawn} drawn): first paint after its answers: ${stat(runs.map((r) => r.paint))}   (goal under 100 ms); answers took ${stat(runs.map((r) => r.answers))}`);
  }

  // Header clicks round a table's columns, each from the click to the next frame.
  const resort = async (tab, table, columns) => {
    await page.click(`[data-tab=${tab}]`);
    await page.locator(`[data-panel=${tab}] [data-table=${table}] tbody tr`).first().waitFor({ timeout: 120000 });
    const sorts = [];
    for (let i = 0; i < 5 * columns.length + 2; i++) {
      const ms = await page.evaluate(
        ({ table, label }) =>
          new Promise((resolve) => {
            const button = [...document.querySelectorAll(`[data-table=${table}] thead button`)].find((b) => b.textContent.trim() === label);
            const start = performance.now();
            button.click();
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
          }),
        { table, label: columns[i % columns.length] },
      );
      if (i >= 2) sorts.push(ms);
    }
    const rows = await page.locator(`[data-table=${table}]`).evaluate((t) => {
      const drawn = t.querySelectorAll('tbody tr:not([data-spacer])').length;
      return `${Number(t.getAttribute('aria-rowcount') ?? drawn + 1) - 1} rows, ${drawn} drawn`;
    });
    return { sorts, rows };
  };
  const team = await resort('tessaly', 'tessaly-users', ['Email', 'Reviews', 'Last used', 'Pass %', 'Top change']);
  console.log(`re-sorting the users table (${team.rows}), click to next frame: ${stat(team.sorts)}   (goal under 16 ms)`);
  const impact = await resort('impact', 'impact-users', ['QC peep', 'Tessaly reviews', 'Δ min', 'Pass %', 'Last used']);
  console.log(`re-sorting the impact users table (${impact.rows}), click to next frame: ${stat(impact.sorts)}`);
  // The floor on this machine now: a click that changes one word of the page, to the next frame.
  const floor = [];
  for (let i = 0; i < 20; i++) {
    floor.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const b = document.createElement('button');
            b.onclick = () => (b.textContent = 'clicked');
            document.body.append(b);
            const start = performance.now();
            b.click();
            requestAnimationFrame(() => setTimeout(() => (b.remove(), resolve(performance.now() - start)), 0));
          }),
      ),
    );
  }
  console.log(`floor, a one-word change, click to next frame:               ${stat(floor)}`);
  await page.close();
} finally {
  await env.stop();
  console.log(`load average at end: ${load()}`);
}
