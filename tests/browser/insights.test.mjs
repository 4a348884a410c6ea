// The insights page in the built app against the stand-ins, inside the fake host: the three tabs
// from the stand-in's figures, a fidelity failure that leaves the rest shown, a malformed answer
// that does not blank its tab, the drawer with the review modal above it, and a long users table
// that draws only the rows near the viewport.
import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, until } from './harness.mjs';
import { appStorage, onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';
import { seededToken } from '../../standin/tests/seeded.mjs';
import { insightUsersOfSize } from '../../standin/backend/seedInsights.mjs';
import { layInsights } from '../../standin/backend/routes/insights.mjs';

const admin = seedUsers.find((u) => u.role === 'admin');

let env;
let session;
let token;
before(async () => {
  env = await setUpApp();
  session = await env.session();
  token = await seededToken(env.standins.urls.identity, 'admin');
});
after(() => env?.stop());
beforeEach(() => fetch(`${backend()}/api/test/faults/insights/clear`, { method: 'POST' }));

const backend = () => env.standins.urls.backend;
const fault = (body) => fetch(`${backend()}/api/test/faults/insights`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
const answer = async (path) => (await fetch(`${backend()}/api/v5/insights${path}`, { headers: { Authorization: `Bearer ${token}` } })).json();
const gets = async (suffix) =>
  (await control(backend(), '/__control/log')).entries.filter((e) => e.method === 'GET' && e.path.split('?')[0].endsWith(suffix)).length;

async function insights() {
  const page = await session.open('/auth', { storage: onboarded, fakeHost: true });
  await page.locator('#login-email, [data-testid=sidebar]').first().waitFor({ timeout: 10000 });
  if (await page.locator('#login-email').count()) await signIn(page, admin);
  await page.locator('[data-testid=sidebar] [data-item=insights]').click();
  await waitPath(page, '/insights');
  return page;
}
const kpi = (page, label) => page.locator(`[data-kpi="${label}"] [data-kpi-value]`).textContent();

test('each tab shows the stand-in figures and fetches again when selected', async () => {
  const page = await insights();
  const ch = await answer('/clickhouse/kpis');
  await page.locator('[data-panel=clickhouse]').waitFor();
  assert.equal(await kpi(page, 'QC last 30d'), ch.qc_month.toLocaleString('en-US'));
  assert.equal(await kpi(page, 'Accept rate'), `${ch.accept_rate_pct.toFixed(1)}%`);
  const board = (await answer('/clickhouse/leaderboard?days=7&limit=30')).items;
  assert.equal(await page.locator('[data-table=leaderboard] tbody tr').count(), board.length);

  await page.click('[data-tab=tessaly]');
  await page.locator('[data-panel=tessaly]').waitFor();
  const t = await answer('/tessaly/kpis');
  assert.equal(await kpi(page, 'Reviews all-time'), t.tessaly_total.toLocaleString('en-US'));
  assert.equal(await kpi(page, 'Avg iterations / review'), t.avg_iterations.toFixed(2));
  assert.equal(await page.locator('[data-table=tessaly-users] tbody tr').count(), t.lifetime_users);
  assert.equal(await page.locator('[data-heatmap] [data-cell]').count(), 7 * 24);

  await page.click('[data-tab=impact]');
  await page.locator('[data-panel=impact]').waitFor();
  const team = await answer('/impact/team');
  assert.equal(await kpi(page, 'Minutes saved / report'), `\u2212${team.minutes_saved_per_report.toFixed(1)}`);
  assert.match(await page.locator('[data-kpi="Minutes saved / report"] [data-kpi-value]').getAttribute('class'), /emerald/);
  await until(async () => /%$/.test(await kpi(page, 'Avg Tessaly fidelity')));
  const low = await page.locator('[data-table=impact-users] tr[data-low-sample]').count();
  assert.ok(low > 0, 'a faded low-sample row');
  const all = await page.locator('[data-table=impact-users] tbody tr').count();
  await page.getByLabel('Hide low-sample users').check();
  assert.equal(await page.locator('[data-table=impact-users] tbody tr').count(), all - low);

  const before = await gets('/insights/clickhouse/kpis');
  await page.click('[data-tab=clickhouse]');
  await page.locator('[data-panel=clickhouse]').waitFor();
  await until(async () => (await gets('/insights/clickhouse/kpis')) === before + 1);
  await page.close();
});

test('a fidelity failure shows "err" and "—" in every fidelity cell while the tables stay', async () => {
  await fault({ route: 'fidelity', status: 500 });
  const page = await insights();
  await page.click('[data-tab=impact]');
  await page.locator('[data-panel=impact]').waitFor();
  await until(async () => (await kpi(page, 'Avg Tessaly fidelity')) === 'err');
  const cells = await page.locator('[data-fidelity-cell]').allTextContents();
  assert.ok(cells.length > 5);
  assert.deepEqual([...new Set(cells)], ['—']);
  assert.equal(await page.locator('[data-panel=impact] [data-insights-error]').count(), 1, 'only the section bars fail');
  assert.ok((await kpi(page, 'Bridged reviews')) !== '—');
  await page.close();
});

test('a missing count shows "—" and a malformed row does not blank the tab; back-end text stays text', async () => {
  await fault({ route: 'clickhouse/kpis', answer: { qc_week: 12, median_minutes_per_report: null } });
  await fault({ route: 'clickhouse/leaderboard', answer: { items: [null, { email: '<b>x@y</b>', reports: null }, { name: 'Real', email: 'r@y', reports: 3, median_minutes: 2 }] } });
  const page = await insights();
  await page.locator('[data-panel=clickhouse]').waitFor();
  await page.locator('[data-table=leaderboard]').waitFor();
  assert.equal(await kpi(page, 'QC today'), '—');
  assert.equal(await kpi(page, 'QC this week'), '12');
  assert.equal(await kpi(page, 'Median min/report'), '—');
  const rows = await page.locator('[data-table=leaderboard] tbody tr').allTextContents();
  assert.equal(rows.length, 2);
  assert.ok(rows.some((r) => r.includes('<b>x@y</b>')), 'markup shown as text');
  await page.close();
});

test('the review modal: no comparison without a bridge, one lazy comparison with it; Escape closes only the top overlay', async () => {
  const email = 'rohan.das@dravik.test';
  const detail = await answer(`/tessaly/user/${encodeURIComponent(email)}`);
  const bridged = detail.reviews.find((r) => r.ch_report_id);
  const unbridged = detail.reviews.find((r) => !r.ch_report_id);
  const page = await insights();
  await page.click('[data-tab=tessaly]');
  await page.locator(`[data-table=tessaly-users] tr[data-row="${email}"]`).click();
  const drawer = page.locator(`[data-user-drawer="${email}"]`);
  await drawer.locator('[data-table=user-reviews]').waitFor();
  await drawer.locator('[data-trend-chart]').waitFor();

  const comparisons = () => gets('/comparison');
  const start = await comparisons();
  await drawer.locator(`tr[data-review="${unbridged.id}"]`).click();
  const modal = page.locator(`[data-review-modal="${unbridged.id}"]`);
  await modal.getByText('Not bridged to ClickHouse').waitFor();
  assert.equal(await modal.locator('[data-review-tab=submitted]').count(), 0);
  assert.equal(await drawer.isVisible(), false, 'the drawer hides under the modal');
  await page.keyboard.press('Escape');
  await modal.waitFor({ state: 'detached' });
  assert.equal(await drawer.isVisible(), true, 'Escape closed only the modal');

  await drawer.locator(`tr[data-review="${bridged.id}"]`).click();
  const m2 = page.locator(`[data-review-modal="${bridged.id}"]`);
  await m2.locator('[data-facts]').waitFor();
  await m2.locator('[data-review-tab=sections]').click();
  assert.equal(await comparisons(), start, 'no comparison before its tab');
  await m2.locator('[data-review-tab=submitted]').click();
  await m2.locator('[data-comparison]').waitFor();
  await m2.locator('[data-review-tab=audit]').click();
  await m2.locator('[data-review-tab=submitted]').click();
  await m2.locator('[data-comparison]').waitFor();
  assert.equal(await comparisons(), start + 1, 'exactly one comparison request');
  await page.getByRole('button', { name: 'Back to user' }).click();
  await m2.waitFor({ state: 'detached' });
  await page.keyboard.press('Escape');
  await drawer.waitFor({ state: 'detached' });
  await page.close();
});

test('a critic issue that is an object is listed as its JSON text; an unknown verdict shows "Rewritten"', async () => {
  const email = 'meera.iyer@dravik.test';
  const detail = await answer(`/tessaly/user/${encodeURIComponent(email)}`);
  const bridged = detail.reviews.find((r) => r.ch_report_id);
  const review = await answer(`/review/${encodeURIComponent(bridged.id)}`);
  await fault({ route: 'review', answer: { ...review, critic_issues: ['<i>Laterality</i>', { code: 'drift', section: 'ADVICE' }] } });
  await fault({ route: 'review/comparison', answer: { ...(await answer(`/review/${encodeURIComponent(bridged.id)}/comparison`)), verdict: 'sideways' } });
  const page = await insights();
  await page.click('[data-tab=impact]');
  await page.locator(`[data-table=impact-users] tr[data-row="${email}"]`).click();
  await page.locator(`[data-user-drawer="${email}"] tr[data-review="${bridged.id}"]`).click();
  const modal = page.locator(`[data-review-modal="${bridged.id}"]`);
  await modal.locator('[data-critic-issues]').waitFor();
  assert.deepEqual(await modal.locator('[data-critic-issues] li').allTextContents(), ['<i>Laterality</i>', '{"code":"drift","section":"ADVICE"}']);
  await modal.locator('[data-review-tab=submitted]').click();
  const chip = modal.locator('[data-kpi="Overall similarity"] [data-kpi-sub] span');
  assert.equal(await chip.textContent(), 'Rewritten');
  assert.match(await chip.getAttribute('class'), /rose/);
  await page.close();
});

test('similarities are whole percentages rounded alike: 0.575 reads 58 % overall and per section', async () => {
  const email = 'meera.iyer@dravik.test';
  const detail = await answer(`/tessaly/user/${encodeURIComponent(email)}`);
  const bridged = detail.reviews.find((r) => r.ch_report_id);
  const comparison = await answer(`/review/${encodeURIComponent(bridged.id)}/comparison`);
  const [first] = Object.keys(comparison.by_section);
  await fault({
    route: 'review/comparison',
    answer: { ...comparison, similarity_overall: 0.575, by_section: { ...comparison.by_section, [first]: { ...comparison.by_section[first], similarity: 0.575 } } },
  });
  const page = await insights();
  await page.click('[data-tab=impact]');
  await page.locator(`[data-table=impact-users] tr[data-row="${email}"]`).click();
  await page.locator(`[data-user-drawer="${email}"] tr[data-review="${bridged.id}"]`).click();
  const modal = page.locator(`[data-review-modal="${bridged.id}"]`);
  await modal.locator('[data-review-tab=submitted]').click();
  await modal.locator('[data-comparison]').waitFor();
  assert.equal(await modal.locator('[data-kpi="Overall similarity"] [data-kpi-value]').textContent(), '58%');
  const row = modal.locator('[data-comparison] tbody tr', { hasText: first }).first();
  assert.equal(await row.locator('td').nth(1).textContent(), '58%');
  await page.close();
});

test('leaving the comparison tab while it loads keeps the one request and shows its answer on return', async () => {
  const email = 'kavya.nair@dravik.test';
  const detail = await answer(`/tessaly/user/${encodeURIComponent(email)}`);
  const bridged = detail.reviews.find((r) => r.ch_report_id);
  await fault({ route: 'review/comparison', delayMs: 800 });
  const page = await insights();
  await page.click('[data-tab=tessaly]');
  await page.locator(`[data-table=tessaly-users] tr[data-row="${email}"]`).click();
  await page.locator(`[data-user-drawer="${email}"] tr[data-review="${bridged.id}"]`).click();
  const modal = page.locator(`[data-review-modal="${bridged.id}"]`);
  const start = await gets('/comparison');
  await modal.locator('[data-review-tab=submitted]').click();
  await modal.getByText('Fetching the submitted report from Dravik…').waitFor();
  await modal.locator('[data-review-tab=edited]').click();
  await modal.locator('[data-review-tab=submitted]').click();
  await modal.locator('[data-comparison]').waitFor({ timeout: 10000 });
  assert.equal(await gets('/comparison'), start + 1);
  await page.close();
});

test('a failure of any one fetch of a tab shows that tab\'s one error box with its message', async () => {
  await fault({ route: 'tessaly/heatmap', status: 500, body: { detail: 'Heatmap store down' } });
  const page = await insights();
  await page.click('[data-tab=tessaly]');
  await page.getByText('Heatmap store down').waitFor();
  assert.equal(await page.locator('[data-insights-error]').count(), 1);
  assert.equal(await page.locator('[data-panel=tessaly]').count(), 0);
  await page.click('[data-tab=clickhouse]');
  await page.click('[data-tab=tessaly]');
  await page.locator('[data-panel=tessaly]').waitFor();
  await page.close();
});

test('a failed user detail shows the error box in the drawer; a failed review detail shows it in the modal, the drawer kept below', async () => {
  const email = 'rohan.das@dravik.test';
  const detail = await answer(`/tessaly/user/${encodeURIComponent(email)}`);
  const review = detail.reviews[0];
  await fault({ route: 'tessaly/user', status: 500, body: { detail: 'User store down' } });
  const page = await insights();
  await page.click('[data-tab=tessaly]');
  const row = page.locator(`[data-table=tessaly-users] tr[data-row="${email}"]`);
  await row.click();
  const drawer = page.locator(`[data-user-drawer="${email}"]`);
  await drawer.locator('[data-insights-error]').getByText('User store down').waitFor();
  assert.equal(await drawer.getByText('Loading user detail…').count(), 0, 'no loading line left with the error');
  assert.equal(await drawer.locator('[data-table=user-reviews]').count(), 0, 'no content under the error');
  assert.equal(await drawer.locator('[data-kpi]').count(), 0);
  assert.match(await drawer.innerText(), new RegExp(email.replace(/\./g, '\\.')), 'the header still names the user');
  await page.keyboard.press('Escape');
  await drawer.waitFor({ state: 'detached' });

  // Opened again, the drawer asks again and shows the user; then the review itself fails.
  await fault({ route: 'review', status: 404, body: { detail: 'Review not found' } });
  await row.click();
  await drawer.locator(`tr[data-review="${review.id}"]`).click();
  const modal = page.locator(`[data-review-modal="${review.id}"]`);
  await modal.locator('[data-insights-error]').getByText('Review not found').waitFor();
  assert.equal(await modal.getByText('Loading review…').count(), 0);
  assert.equal(await modal.locator('[data-facts]').count(), 0, 'no facts under the error');
  assert.equal(await modal.locator('[data-review-tab]').count(), 0, 'no tabs under the error');
  assert.match(await modal.innerText(), new RegExp(`Review ${review.id.slice(0, 8)}…`));
  await page.keyboard.press('Escape');
  await modal.waitFor({ state: 'detached' });
  await drawer.locator('[data-table=user-reviews]').waitFor();
  await page.close();
});

test('re-sorting the users table keeps each row its own user', async () => {
  const users = (await answer('/tessaly/users')).items;
  const page = await insights();
  await page.click('[data-tab=tessaly]');
  const table = page.locator('[data-table=tessaly-users]');
  await table.locator('tbody tr').first().waitFor();
  const column = (n) => table.locator(`tbody tr td:nth-child(${n})`).allTextContents();
  await table.getByRole('button', { name: 'Email' }).click();
  const byEmail = [...users].sort((a, b) => b.email.localeCompare(a.email));
  assert.deepEqual(await column(1), byEmail.map((u) => u.email));
  assert.deepEqual(await column(2), byEmail.map((u) => String(u.reviews)), 'each figure moved with its user');
  await table.getByRole('button', { name: 'Email' }).click();
  assert.deepEqual(await column(1), byEmail.map((u) => u.email).reverse());
  const first = byEmail.at(-1).email;
  await table.locator('tbody tr').first().click();
  await page.locator(`[data-user-drawer="${first}"]`).waitFor();
  await page.close();
});

test('a long users table draws only the rows near the viewport: the end by the current sort is reachable, and a re-sort there keeps height, widths and place', async () => {
  const db = env.standins.backend.db;
  // One address far wider than the rest: the columns must not follow whether its row is drawn.
  const people = insightUsersOfSize(150);
  people[75] = { ...people[75], email: 'consultant.with.a.much.longer.address@dravik.test' };
  layInsights(db, { users: people }, { replace: true });
  try {
    const users = (await answer('/tessaly/users')).items;
    const page = await insights();
    await page.click('[data-tab=tessaly]');
    const table = page.locator('[data-table=tessaly-users]');
    await table.locator('tbody tr[data-row]').first().waitFor();
    const scroller = page.locator('[data-page=insights]');
    const state = () =>
      table.evaluate((t) => {
        const drawn = [...t.querySelectorAll('tbody tr[data-row]')];
        return {
          rowcount: Number(t.getAttribute('aria-rowcount')),
          drawn: drawn.map((r) => [r.dataset.row, Number(r.getAttribute('aria-rowindex'))]),
          pitch: drawn[1].getBoundingClientRect().top - drawn[0].getBoundingClientRect().top,
          body: t.tBodies[0].getBoundingClientRect().height,
          widths: [...t.tHead.rows[0].cells].map((c) => c.getBoundingClientRect().width),
          scrollTop: t.closest('[data-page=insights]').scrollTop,
          overflowing: drawn.flatMap((r) => [...r.cells]).filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent),
        };
      });
    const top = await state();
    assert.equal(top.rowcount, users.length + 1, 'the header and every user');
    assert.ok(top.drawn.length < users.length / 2, `${top.drawn.length} rows drawn of ${users.length}`);
    assert.ok(Math.abs(top.body - users.length * top.pitch) <= 1, 'the spacers keep the full height');

    // By e-mail, descending: the last row is the first address; scrolled to the end it is drawn last.
    await table.getByRole('button', { name: 'Email' }).click();
    const byEmail = users.map((u) => u.email).sort((a, b) => b.localeCompare(a));
    await scroller.evaluate((s) => (s.scrollTop = s.scrollHeight));
    await until(async () => (await state()).drawn.at(-1)?.[1] === users.length + 1);
    const end = await state();
    assert.equal(end.drawn.at(-1)[0], byEmail.at(-1));
    assert.deepEqual(end.drawn.map(([email]) => email), end.drawn.map(([, i]) => byEmail[i - 2]), 'each drawn row at its place by the sort');
    assert.deepEqual(end.widths, top.widths, 'column widths held while scrolling');
    assert.deepEqual([top.overflowing, end.overflowing], [[], []], 'every text fits its column, the widest address too');
    assert.equal(end.body, top.body);

    // A header click while the table is scrolled to its end (dispatched, so nothing scrolls).
    await table.getByRole('button', { name: 'Reviews' }).dispatchEvent('click');
    const byReviews = [...users].sort((a, b) => b.reviews - a.reviews).map((u) => u.email);
    await until(async () => (await state()).drawn.at(-1)?.[0] === byReviews.at(-1));
    const resorted = await state();
    assert.deepEqual(resorted.drawn.map(([email]) => email), resorted.drawn.map(([, i]) => byReviews[i - 2]));
    assert.deepEqual([resorted.body, resorted.scrollTop, resorted.widths], [end.body, end.scrollTop, end.widths], 'same height, place and widths');

    await table.locator('tbody tr[data-row]').last().click();
    const drawer = page.locator(`[data-user-drawer="${byReviews.at(-1)}"]`);
    await drawer.locator('[data-table=user-reviews]').waitFor();
    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'detached' });
    await page.close();
  } finally {
    layInsights(db, {}, { replace: true });
  }
});

// The contrast of every visible text of `root` against the background it is drawn on (the
// element's and its ancestors' backgrounds laid over each other), lowest first.
const lowContrast = (root, min) =>
  root.evaluate((el, min) => {
    const parse = (c) => {
      const m = /rgba?\(([^)]+)\)/.exec(c);
      if (!m) return null;
      const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return { r, g, b, a };
    };
    const lum = ({ r, g, b }) => {
      const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const over = (top, bottom) => ({
      r: top.r * top.a + bottom.r * (1 - top.a),
      g: top.g * top.a + bottom.g * (1 - top.a),
      b: top.b * top.a + bottom.b * (1 - top.a),
      a: 1,
    });
    const background = (node) => {
      const layers = [];
      for (let n = node; n && n.nodeType === 1; n = n.parentElement) {
        const c = parse(getComputedStyle(n).backgroundColor);
        if (c && c.a > 0) layers.push(c);
        if (c && c.a === 1) break;
      }
      return layers.reduceRight((below, top) => over(top, below), { r: 255, g: 255, b: 255, a: 1 });
    };
    const ratio = (a, b) => {
      const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const out = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!t.textContent.trim()) continue;
      const host = t.parentElement;
      const rect = host.getBoundingClientRect();
      if (rect.width === 0 || rect.height === 0 || getComputedStyle(host).visibility === 'hidden') continue;
      const bg = background(host);
      const fg = over(parse(getComputedStyle(host).color), bg);
      const r = ratio(fg, bg);
      if (r < min) out.push(`${t.textContent.trim().slice(0, 30)}: ${r.toFixed(2)}`);
    }
    return out;
  }, min);

const luminanceOf = (locator, property) =>
  locator.evaluateAll(
    (els, property) =>
      els.map((e) => {
        const [r, g, b] = /rgba?\(([^)]+)\)/.exec(getComputedStyle(e)[property])[1].split(/[\s,/]+/).map(Number);
        const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
        return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
      }),
    property,
  );

for (const theme of ['dark', 'light']) {
  test(`the drill-down is readable in the ${theme} theme: panes, chips, hovered rows, bar tracks and row lines`, async () => {
    const email = 'meera.iyer@dravik.test';
    const detail = await answer(`/tessaly/user/${encodeURIComponent(email)}`);
    const bridged = detail.reviews.find((r) => r.ch_report_id);
    const own = await env.session();
    const page = await own.open('/auth', { storage: { ...onboarded, 'app-storage': appStorage({ theme, onboardingCompleted: true }) }, fakeHost: true });
    await signIn(page, admin);
    await page.locator('[data-testid=sidebar] [data-item=insights]').click();
    await waitPath(page, '/insights');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), theme === 'dark');

    await page.click('[data-tab=tessaly]');
    const panel = page.locator('[data-panel=tessaly]');
    await panel.locator('[data-table=tessaly-users] tbody tr').first().waitFor();
    const tracks = panel.locator('div.h-3.flex-1.rounded');
    await tracks.first().waitFor();
    const rowLines = panel.locator('[data-table=tessaly-users] tbody tr');
    if (theme === 'dark') {
      // Nothing glares: tracks and row lines stay dark.
      assert.ok((await luminanceOf(tracks, 'backgroundColor')).every((l) => l < 0.1), 'bar tracks');
      assert.ok((await luminanceOf(rowLines, 'borderTopColor')).every((l) => l < 0.1), 'row lines');
    }
    await rowLines.first().hover();
    assert.deepEqual(await lowContrast(rowLines.first(), 4.5), [], 'a hovered row');

    await page.click('[data-tab=impact]');
    await page.locator(`[data-table=impact-users] tr[data-row="${email}"]`).click();
    const drawerRow = page.locator(`[data-user-drawer="${email}"] tr[data-review="${bridged.id}"]`);
    await drawerRow.hover();
    assert.deepEqual(await lowContrast(drawerRow, 4.5), [], 'a hovered review row');
    await drawerRow.click();
    const modal = page.locator(`[data-review-modal="${bridged.id}"] [role=dialog]`);
    await modal.locator('[data-review-tab=edited]').waitFor();
    for (const tab of ['edited', 'source', 'sections', 'iterations', 'audit', 'submitted']) {
      await modal.locator(`[data-review-tab=${tab}]`).click();
      if (tab === 'submitted') await modal.locator('[data-comparison]').waitFor();
      assert.deepEqual(await lowContrast(modal, 4.5), [], `the ${tab} tab`);
    }
    await page.close();
  });
}

test('a review the QC reviewer saves is counted on "On Tessaly" and opens for the administrator', async () => {
  const qcToken = await seededToken(env.standins.urls.identity, 'qc_reviewer');
  const qcEmail = seedUsers.find((u) => u.role === 'qc_reviewer').email;
  const before = await answer('/tessaly/kpis');
  const save = await fetch(`${backend()}/api/v5/qc-review/save`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${qcToken}` },
    body: JSON.stringify({
      source_report: 'FINDINGS:\nLungs are clear.',
      original_source_report: 'FINDINGS:\nLungs are clear.',
      edited_report: 'FINDINGS:\nLungs are clear. A 4 mm nodule in the left lower lobe.',
      edited_sections: [{ name: 'FINDINGS', body: 'Lungs are clear. A 4 mm nodule in the left lower lobe.', changed: true }],
      iterations: [{ index: 1, correction: 'Add a 4 mm left lower lobe nodule.' }],
      edit_dictation: 'Add a 4 mm left lower lobe nodule.',
      change_type: 'add_finding',
      execution_path: 'surgical',
      critic_passed: true,
      critic_issues: [],
      rejected_sections: [],
    }),
  });
  const { id } = await save.json();
  const page = await insights();
  await page.click('[data-tab=tessaly]');
  await page.locator('[data-panel=tessaly]').waitFor();
  await until(async () => (await kpi(page, 'Reviews all-time')) === (before.tessaly_total + 1).toLocaleString('en-US'));
  await page.locator(`[data-table=tessaly-users] tr[data-row="${qcEmail}"]`).click();
  const row = page.locator(`[data-user-drawer="${qcEmail}"] tr[data-review="${id}"]`);
  await row.click();
  const modal = page.locator(`[data-review-modal="${id}"]`);
  await modal.getByText('A 4 mm nodule in the left lower lobe.').waitFor();
  assert.equal(await modal.locator('[data-review-tab=submitted]').count(), 0, 'not bridged to a submitted report');
  await page.close();
});
