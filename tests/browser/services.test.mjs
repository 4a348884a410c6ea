// templateService and analyticsService in Chromium against the back-end and collector stand-ins.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, control, idTokenFor, until } from './harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const radiologist = seedUsers.find((u) => u.role === 'radiologist');
let env;
let token;

before(async () => {
  env = await setUp();
  token = await idTokenFor(env.standins.urls.identity, radiologist.email, radiologist.password);
});
after(() => env?.stop());

test('getTemplates over 250 active templates asks for pages 1, 2, 3 with the exact queries', async () => {
  const base = env.standins.urls.backend;
  await control(base, '/__control/reset', {});
  await control(base, '/__control/clear-templates', {});
  await control(base, '/__control/seed-templates', { uid: radiologist.uid, count: 250 });
  await control(base, '/__control/seed-templates', { uid: radiologist.uid, count: 7, prefix: 'Inactive', is_active: false });
  const page = await env.newPage();
  const items = await page.evaluate(
    async ({ base, token }) => {
      const T = window.__quorelTest;
      localStorage.setItem('firebase_id_token', token);
      const svc = T.createTemplateService(new T.ApiClient(base));
      return svc.getTemplates();
    },
    { base, token },
  );
  assert.equal(items.length, 250);
  assert.equal(items[0].name, 'Template 1');
  assert.equal(items[249].name, 'Template 250');
  assert.deepEqual(Object.keys(items[0]), ['id', 'name', 'study_fk', 'study_name', 'modality', 'is_default', 'is_system_template', 'created_at']);
  const { entries } = await control(base, '/__control/log');
  const gets = entries.filter((e) => e.method === 'GET' && e.path === '/agentic/api/v2/templates').map((e) => e.search);
  assert.deepEqual(gets, [
    '?page=1&page_size=100&is_active=true',
    '?page=2&page_size=100&is_active=true',
    '?page=3&page_size=100&is_active=true',
  ]);
  await page.close();
});

test('template round trip: editor nodes out, section names on the wire, nodes back', async () => {
  const base = env.standins.urls.backend;
  await control(base, '/__control/reset', {});
  const page = await env.newPage();
  const out = await page.evaluate(
    async ({ base, token }) => {
      const T = window.__quorelTest;
      localStorage.setItem('firebase_id_token', token);
      const svc = T.createTemplateService(new T.ApiClient(base));
      const structure = T.templateStructure.createSlateStructureFromSections(['Clinical  History', 'Findings']);
      const created = await svc.createTemplate({ name: 'Knee MRI', study_fk: 1, description: 'd', protocol: null, structure, referring_physician_fk: null });
      const updated = await svc.updateTemplate(created.id, { name: 'Knee MRI v2', structure: T.templateStructure.createSlateStructureFromSections([]) });
      const fetched = await svc.getTemplate(created.id);
      const system = await svc.getSystemTemplates({ page: 1, page_size: 100 });
      await svc.deleteTemplate(created.id);
      let gone;
      try {
        await svc.getTemplate(created.id);
      } catch (e) {
        gone = T.errorFields(e);
      }
      let badId;
      try {
        await svc.getTemplate('1 OR 1=1');
      } catch (e) {
        badId = T.errorFields(e);
      }
      return { created, updated, fetched, system, gone, badId };
    },
    { base, token },
  );
  assert.deepEqual(out.created.structure.map((n) => n.id), ['reportHeader', 'clinical_history', 'findings']);
  assert.equal(out.created.study.study_name, 'MRI Brain');
  assert.deepEqual(out.updated.structure.slice(1).map((n) => n.id), ['history', 'protocol', 'observations', 'impression', 'advice']);
  assert.equal(out.fetched.name, 'Knee MRI v2');
  assert.ok(out.system.items.length >= 2 && out.system.items.every((i) => i.is_system_template));
  assert.deepEqual([out.gone.message, out.gone.status], ['Template not found', 404]);
  assert.deepEqual([out.badId.message, out.badId.status], ['Invalid template id', 422]);
  const { entries } = await control(base, '/__control/log');
  const post = entries.find((e) => e.method === 'POST' && e.path === '/agentic/api/v2/templates');
  assert.deepEqual(JSON.parse(post.body).structure, { sections: ['Clinical  History', 'Findings'] });
  assert.ok(entries.some((e) => e.path === '/agentic/api/v2/templates/1%20OR%201%3D1'), 'id was URL-encoded');
  await page.close();
});

test('analytics: 49 events wait for the 5 s tick, the 50th sends all 50; no token; hidden page flushes', async () => {
  const collector = env.standins.urls.collector;
  await control(collector, '/__control/reset', {});
  const page = await env.newPage({ clock: true });
  await page.clock.pauseAt(Date.now() + 60000);
  const received = async () => (await control(collector, '/__control/events')).received;
  await page.evaluate((collectorUrl) => {
    const T = window.__quorelTest;
    localStorage.setItem('firebase_id_token', 'must-not-be-sent');
    window.__analytics = T.createAnalyticsService({ collectorUrl });
    window.__analytics.setUserId('uid-radiologist-1');
    for (let i = 0; i < 49; i++) window.__analytics.transcriptReceived(i, 'MRI Brain');
  }, collector);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal((await received()).length, 0);
  await page.clock.runFor(5000);
  const first = await until(async () => ((await received()).length ? await received() : null));
  assert.equal(first.length, 1);
  assert.equal(first[0].body.events.length, 49);
  assert.deepEqual(Object.keys(first[0].body.events[0]), ['user_id', 'report_id', 'session_id', 'study_type', 'event_type', 'phase', 'payload', 'timestamp', 'pipeline_version']);

  await page.evaluate(() => {
    for (let i = 0; i < 50; i++) window.__analytics.reportSaved(i, false);
  });
  const second = await until(async () => ((await received()).length === 2 ? await received() : null));
  assert.equal(second[1].body.events.length, 50);
  assert.equal(second[1].body.events[0].report_id, null);
  assert.equal(second[1].body.events[1].report_id, 1);

  await page.evaluate(() => {
    window.__analytics.newReportStarted();
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  const third = await until(async () => ((await received()).length === 3 ? await received() : null));
  assert.equal(third[2].body.events[0].event_type, 'new_report_started');

  const { entries } = await control(collector, '/__control/log');
  assert.ok(entries.filter((e) => e.method === 'POST').every((e) => e.headers.authorization === undefined));
  await page.close();
});
