// Insights with a large team in the stand-in's store, in Chromium on the real app build, at each
// team size (500 users lay about 50,000 reviews and 156,000 reports; 5,000 ten times as many).
// For each tab: the stand-in's answers, from the click to the last of them (the first round,
// after the laying, printed apart); and the page's first paint after them, from the arrival of the
// last answer to the frame that shows the tab (the impact tab: with its fidelity figures too),
// beside its floor from the same answers: parsing them and drawing as many rows of their table,
// bare, into the page. Then re-sorting the users tables from a header click to the next frame,
// beside a click that changes one word. Prints medians and worst cases with the load average at
// the start and the end.
//   node bench/insights_load.mjs [rounds] [users ...]      (default: 8 rounds, 500 and 5000 users)
import { loadavg } from 'node:os';
import { onboarded, setUpApp, signIn, waitPath } from '../tests/browser/fixtures/app/harness.mjs';
import { seedUsers } from '../standin/seed.mjs';
import { insightUsersOfSize } from '../standin/backend/seedInsights.mjs';
import { layInsights } from '../standin/backend/routes/insights.mjs';

const rounds = Number(process.argv[2] ?? 8);
const sizes = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [500, 5000];
const admin = seedUsers.find((u) => u.role === 'admin');
const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');

// Selecting a tab fetches its answers again; `list` is the answer whose items fill its table.
const TABS = {
  clickhouse: { answers: /\/insights\/clickhouse\//, count: 3, list: /leaderboard/, ready: '[data-panel=clickhouse] [data-table=leaderboard] tbody tr' },
  tessaly: { answers: /\/insights\/tessaly\//, count: 6, list: /tessaly\/users/, ready: '[data-panel=tessaly] [data-table=tessaly-users] tbody tr' },
  impact: {
    answers: /\/insights\/(impact\/|fidelity)/,
    count: 3,
    list: /impact\/per-user/,
    ready: '[data-panel=impact] [data-table=impact-users] tbody tr',
    also: '[data-kpi="Avg Tessaly fidelity"] [data-kpi-value]',
  },
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const stat = (values) => `median ${median(values).toFixed(1)} ms, worst ${Math.max(...values).toFixed(1)} ms`;

console.log(`load average at start: ${load()}`);
const env = await setUpApp();
try {
  const db = env.standins.backend.db;
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await signIn(page, admin);
  await waitPath(page, '/');
  await page.locator('[data-testid=sidebar] [data-item=insights]').click();
  await waitPath(page, '/insights');
  await page.locator('[data-panel=clickhouse]').waitFor({ timeout: 120000 });

  // The bodies of the answers, as they arrive, for the floor.
  const bodies = new Map();
  page.on('response', async (r) => {
    if (r.url().includes('/api/v5/insights/')) bodies.set(new URL(r.url()).pathname, await r.text().catch(() => ''));
  });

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

  // The floor: the same answer texts parsed, and `drawn` rows of the table's answer drawn bare
  // (one cell per field) where the tab's content stands, to the frame after.
  const floor = (tab, drawn) => {
    const texts = [...bodies].filter(([path]) => TABS[tab].answers.test(path));
    const list = texts.findIndex(([path]) => TABS[tab].list.test(path));
    return page.evaluate(
      ({ texts, list, drawn }) =>
        new Promise((resolve) => {
          const start = performance.now();
          const answers = texts.map((t) => JSON.parse(t));
          const table = document.createElement('table');
          table.className = 'w-full text-sm';
          const body = table.createTBody();
          for (const item of answers[list].items.slice(0, drawn)) {
            const row = body.insertRow();
            for (const v of Object.values(item)) row.insertCell().textContent = v === null ? '—' : String(v);
          }
          const panel = document.querySelector('[data-panel]');
          panel.parentElement.insertBefore(table, panel);
          requestAnimationFrame(() =>
            setTimeout(() => {
              const end = performance.now();
              table.remove();
              resolve(end - start);
            }, 0),
          );
        }),
      { texts: texts.map(([, t]) => t), list, drawn },
    );
  };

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

  // The floor of a re-sort: a click that changes one word of the page, to the next frame.
  const oneWord = async () => {
    const times = [];
    for (let i = 0; i < 20; i++) {
      times.push(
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
    return times;
  };

  for (const users of sizes) {
    const t0 = performance.now();
    layInsights(db, { users: insightUsersOfSize(users) }, { replace: true });
    const count = (table) => db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get().n.toLocaleString('en-US');
    console.log(
      `\n${users.toLocaleString('en-US')} users: ${count('qc_reviews')} reviews, ${count('insight_reports')} reports, laid in ${((performance.now() - t0) / 1000).toFixed(1)} s (load ${load()})`,
    );
    for (const tab of Object.keys(TABS)) {
      const runs = [];
      const floors = [];
      let first;
      // The first round is the first read after the laying; it is printed apart.
      for (let i = 0; i <= rounds; i++) {
        const other = tab === 'clickhouse' ? 'tessaly' : 'clickhouse';
        await page.click(`[data-tab=${other}]`);
        await page.locator(`[data-panel=${other}]`).waitFor({ timeout: 120000 });
        const r = await open(tab);
        if (i === 0) first = r;
        else {
          runs.push(r);
          floors.push(await floor(tab, r.drawn));
        }
      }
      const paint = median(runs.map((r) => r.paint));
      const bare = median(floors);
      console.log(
        `  tab ${tab.padEnd(10)} (${runs[0].rows} rows, ${runs[0].drawn} drawn): answers ${stat(runs.map((r) => r.answers))} (first ${first.answers.toFixed(0)} ms; goal under 1 s)` +
          `\n${' '.repeat(17)}first paint after them ${stat(runs.map((r) => r.paint))}; floor, parsing them and drawing the rows bare ${stat(floors)}; ratio ${(paint / bare).toFixed(2)}× (goal under 150 ms)`,
      );
    }
    const word = await oneWord();
    const team = await resort('tessaly', 'tessaly-users', ['Email', 'Reviews', 'Last used', 'Pass %', 'Top change']);
    const impact = await resort('impact', 'impact-users', ['QC peep', 'Tessaly reviews', 'Δ min', 'Pass %', 'Last used']);
    const ratio = (sorts) => `${(median(sorts) / median(word)).toFixed(2)}×`;
    console.log(`  re-sorting the users table (${team.rows}), click to next frame: ${stat(team.sorts)}; ratio ${ratio(team.sorts)} (goal under 16 ms)`);
    console.log(`  re-sorting the impact users table (${impact.rows}): ${stat(impact.sorts)}; ratio ${ratio(impact.sorts)}`);
    console.log(`  floor, a click that changes one word, to the next frame: ${stat(word)}`);
  }
  await page.close();
} finally {
  await env.stop();
  console.log(`load average at end: ${load()}`);
}
