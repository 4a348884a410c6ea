// Insights in the real executable against the stand-ins on their default ports: the seeded
// administrator signs in, opens insights from the sidebar and walks its three tabs, which show
// the stand-in's figures; a radiologist has no way there and is sent back when asking for it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchDefaultStandins, signIn, startApp, stopApp, waitFor } from './harness.mjs';
import { seededToken } from '../../standin/tests/seeded.mjs';
import { seedUsers } from '../../standin/seed.mjs';

let standins;
let app;
const text = () => app.exec('return document.body.innerText');
const kpi = (label) => app.exec(`return document.querySelector('[data-kpi="${label}"] [data-kpi-value]')?.textContent ?? null`);

before(async () => {
  standins = await launchDefaultStandins();
});
after(async () => {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

const figures = async (path) => {
  const token = await seededToken(standins.urls.identity, 'admin');
  return (await fetch(`${standins.urls.backend}/api/v5/insights${path}`, { headers: { Authorization: `Bearer ${token}` } })).json();
};

test('the seeded administrator opens insights from the sidebar and its tabs show the stand-in figures', async () => {
  app = await startApp();
  const admin = seedUsers.find((u) => u.role === 'admin');
  await signIn(app, admin.email, admin.password, { landing: '/' }).catch(async (e) => {
    throw new Error(`${e.message}: at ${await app.url()}: ${(await text()).slice(0, 200)}`);
  });
  await app.click(await waitFor(() => app.find('[data-testid=sidebar] [data-item=insights]'), { what: 'the Insights entry' }));
  await waitFor(async () => new URL(await app.url()).pathname === '/insights', { what: '/insights' });

  await waitFor(() => app.find('[data-panel=clickhouse]'), { timeout: 20000, what: 'the QC team tab' });
  const ch = await figures('/clickhouse/kpis');
  assert.equal((await kpi('QC last 30d')).replace(/\D/g, ''), String(ch.qc_month));
  assert.equal(await kpi('Median min/report'), ch.median_minutes_per_report.toFixed(1));

  await app.click(await app.find('[data-tab=tessaly]'));
  await waitFor(() => app.find('[data-panel=tessaly]'), { timeout: 20000, what: 'the reviews tab' });
  const t = await figures('/tessaly/kpis');
  assert.equal((await kpi('Reviews all-time')).replace(/\D/g, ''), String(t.tessaly_total));
  assert.equal(await kpi('Critic pass'), `${t.critic_pass_pct.toFixed(1)}%`);

  await app.click(await app.find('[data-tab=impact]'));
  await waitFor(() => app.find('[data-panel=impact]'), { timeout: 30000, what: 'the impact tab' });
  const team = await figures('/impact/team');
  assert.equal(await kpi('Minutes saved / report'), `\u2212${team.minutes_saved_per_report.toFixed(1)}`);
  const f = await figures('/fidelity');
  await waitFor(async () => (await kpi('Avg Tessaly fidelity')) === `${f.team.avg_similarity_pct.toFixed(1)}%`, { timeout: 30000, what: 'the fidelity figure' });
  await stopApp(app);
  app = null;
});

test('a radiologist has no Insights entry and is sent back from the route', async () => {
  app = await startApp();
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  await signIn(app, rad.email, rad.password, { landing: '/' });
  await waitFor(() => app.find('[data-testid=sidebar] [data-item=reports]'), { what: 'the sidebar' });
  assert.equal(await app.exec("return document.querySelectorAll('[data-testid=sidebar] [data-item=insights]').length"), 0);
  await app.exec("history.pushState(null, '', '/insights'); dispatchEvent(new PopStateEvent('popstate'))");
  await waitFor(async () => new URL(await app.url()).pathname === '/', { what: 'the way back to /' });
  assert.equal(await app.exec("return document.querySelectorAll('[data-page=insights]').length"), 0);
});
