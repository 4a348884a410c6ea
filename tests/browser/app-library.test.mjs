// The template library in the built app against the stand-ins, inside the fake host: the search
// over the complete list, its counts and pages, late answers, the sheet's checks and what a save
// stores. The test that holds the page clock has a browser context of its own.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, launchBrowser, until, pauseSoon } from './harness.mjs';
import { onboarded, openAppPage, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const radiologist = seedUsers.find((u) => u.role === 'radiologist');
const TEMPLATES = '/agentic/api/v2/templates';
const FULL_LIST = '?page=1&page_size=100&is_active=true';

let env, backend, db;
before(async () => {
  ({ backend } = env = await setUpApp());
  db = env.standins.backend.db;
  await control(backend, '/__control/seed-templates', { uid: radiologist.uid, count: 13, prefix: 'Zebra Study' });
});
after(() => env?.stop());

const backendLog = async () => (await control(backend, '/__control/log')).entries;
const fullListRequests = async (since = 0) =>
  (await backendLog()).filter((e) => e.time >= since && e.method === 'GET' && e.path === TEMPLATES && e.search === FULL_LIST);

async function openLibrary(open = (path, opts) => env.session().then((s) => s.open(path, opts))) {
  const page = await open('/auth', { storage: onboarded, fakeHost: true });
  await signIn(page, radiologist);
  await waitPath(page, '/');
  await page.click('[data-testid=sidebar] [data-item=library_templates]');
  await page.getByText('Clinical Resources').waitFor();
  await page.getByTestId('template-count').waitFor();
  return page;
}

const countText = (page) => page.getByTestId('template-count').innerText();
const cardNames = (page) => page.getByTestId('template-name').allInnerTexts();

test('a search over the complete list counts its matches and pages them by 12', async () => {
  const page = await openLibrary();
  assert.match(await countText(page), /^\d+ of \d+ templates$/);
  const search = page.getByPlaceholder('Search templates...');
  await search.fill('zebra');
  await until(async () => (await countText(page)) === '13 results found');
  assert.equal((await cardNames(page)).length, 12);
  await page.getByText('Page 1 of 2 (13 total templates)').waitFor();
  await page.getByTestId('pager').getByRole('button', { name: '2', exact: true }).click();
  await until(async () => (await cardNames(page)).length === 1);
  assert.equal((await fullListRequests()).length, 1, 'one complete list for the search');

  await search.fill('zebra study 7');
  await until(async () => (await countText(page)) === '1 result found');
  assert.deepEqual(await cardNames(page), ['Zebra Study 7']);
  assert.equal(await page.getByTestId('pager').count(), 0);

  // Deleting a match while searching takes it out of the results and out of the store.
  await page.locator('[data-template-id]', { hasText: 'Zebra Study 7' }).getByTitle('Delete template').click();
  await page.getByText('This will permanently delete the template "Zebra Study 7". This action cannot be reversed.').waitFor();
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  await page.getByText('No templates match "zebra study 7"').waitFor();
  assert.equal(db.prepare('SELECT COUNT(*) AS n FROM templates WHERE name = ?').get('Zebra Study 7').n, 0);
  const emitted = await page.evaluate(() => window.__fakeHost.state.emitted.map((e) => e.event));
  assert.deepEqual(emitted, ['templates-updated']);
  db.prepare("INSERT INTO templates (user_id, name, study_fk, sections, created_at, updated_at) VALUES (?, 'Zebra Study 7', 1, '[]', '2026-01-01', '2026-01-01')").run(radiologist.uid);

  await search.fill('');
  await until(async () => /^\d+ of \d+ templates$/.test(await countText(page)));
  await page.close();
});

test('an answer for a search that is no longer current is dropped', async () => {
  const page = await openLibrary();
  const search = page.getByPlaceholder('Search templates...');
  const stale = {
    templates: [{ id: 999, user_id: radiologist.uid, name: 'Zebra Stale', study_fk: 1, study: null, structure: { sections: [] }, description: '', is_default: false, is_system_template: false, is_active: true, created_at: '2026-01-01T00:00:00', updated_at: '2026-01-01T00:00:00', protocol: null }],
    pagination: { total: 1, page: 1, page_size: 100, total_pages: 1 },
  };
  await control(backend, '/__control/fault', { method: 'GET', path: TEMPLATES, status: 200, body: stale, delayMs: 2500 });
  let answered = 0;
  page.on('response', (r) => {
    if (r.url().endsWith(TEMPLATES + FULL_LIST)) answered += 1;
  });
  const mark = Date.now();
  await search.fill('zebra');
  await until(async () => (await fullListRequests(mark)).length === 1);
  await search.fill('');
  await until(async () => /^\d+ of \d+ templates$/.test(await countText(page)));
  await search.fill('zebra');
  await until(async () => (await countText(page)) === '13 results found', { timeoutMs: 10000 });
  // The late answer (to the first search) arrives after the second one.
  await until(() => answered === 2, { timeoutMs: 10000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
  assert.equal(await countText(page), '13 results found');
  assert.ok(!(await cardNames(page)).includes('Zebra Stale'));
  await page.close();
});

test('the sheet checks name, study and description in order and sends nothing until they pass', async () => {
  const page = await openLibrary();
  await page.getByRole('button', { name: 'Create Template' }).click();
  const sheet = page.getByTestId('template-sheet');
  await sheet.getByText('Create New Template').waitFor();
  const save = sheet.getByRole('button', { name: 'Save Template' });
  const mark = Date.now();
  await save.click();
  await page.getByText('Please enter template name').waitFor();
  await sheet.getByPlaceholder('e.g., CT Brain Plain').fill('Knee MRI Sports');
  await save.click();
  await page.getByText('Please select a study').waitFor();
  await sheet.getByText('Search and select a study...').click();
  await sheet.getByPlaceholder('Search by name or modality...').fill('mri knee');
  await sheet.getByRole('option', { name: 'MRI MRI Knee' }).click();
  await sheet.getByPlaceholder('Enter description').fill('   ');
  await save.click();
  await page.getByText('Please enter description').waitFor();
  assert.deepEqual((await backendLog()).filter((e) => e.time >= mark && e.method === 'POST' && e.path === TEMPLATES), []);
  // The editor says what a save keeps.
  await sheet.getByTestId('template-kept-note').waitFor();

  // Every section title erased: the five default sections are stored; an empty protocol is null.
  await sheet.getByPlaceholder('Enter description').fill('Sports knee protocol');
  const titles = sheet.locator('[data-node=sectionTitle]');
  assert.equal(await titles.count(), 5);
  for (let i = 0; i < 5; i++) {
    await titles.nth(i).click();
    await page.keyboard.press('End');
    await page.keyboard.press('Shift+Home');
    await page.keyboard.press('Backspace');
  }
  await until(async () => (await titles.allInnerTexts()).every((t) => t.trim() === ''));
  await save.click();
  await until(() => db.prepare('SELECT COUNT(*) AS n FROM templates WHERE name = ?').get('Knee MRI Sports').n === 1);
  const row = db.prepare('SELECT * FROM templates WHERE name = ?').get('Knee MRI Sports');
  assert.deepEqual(JSON.parse(row.sections), ['History', 'Protocol', 'Observations', 'Impression', 'Advice']);
  assert.equal(row.protocol, null);
  assert.equal(row.description, 'Sports knee protocol');
  assert.equal(row.study_fk, 13);
  const posted = JSON.parse((await backendLog()).find((e) => e.time >= mark && e.method === 'POST' && e.path === TEMPLATES).body);
  assert.deepEqual(Object.keys(posted).sort(), ['description', 'name', 'protocol', 'referring_physician_fk', 'structure', 'study_fk']);
  // The sheet slides out, then is gone.
  await sheet.waitFor({ state: 'detached' });
  await page.close();
});

test('a system template under My Templates opens for editing without a delete button; a comma text opens one section per name', async () => {
  const system = db.prepare('SELECT id, name FROM templates WHERE is_system_template = 1 ORDER BY id LIMIT 1').get();
  const wire = (id, name, sys) => ({
    id, user_id: sys ? null : radiologist.uid, name, study_fk: 1, study: { study_name: 'MRI Brain', modality: 'MRI' }, structure: { sections: [] },
    description: 'd', is_default: false, is_system_template: sys, is_active: true, created_at: '2026-01-01T00:00:00', updated_at: '2026-01-01T00:00:00', protocol: null,
  });
  const page = await openLibrary();
  await control(backend, '/__control/fault', {
    method: 'GET', path: TEMPLATES, status: 200,
    body: { templates: [wire(system.id, system.name, true)], pagination: { total: 1, page: 1, page_size: 12, total_pages: 1 } },
  });
  await control(backend, '/__control/fault', {
    method: 'GET', path: `${TEMPLATES}/${system.id}`, status: 200,
    body: { ...wire(system.id, system.name, true), structure: { sections: ' History ,Findings,, Impression ' } },
  });
  // Back to the first page of My Templates: the page is asked for again.
  await page.getByRole('tab', { name: 'System Templates' }).click();
  await page.getByRole('tab', { name: 'My Templates' }).click();
  const card = page.locator(`[data-template-id="${system.id}"]`);
  await card.waitFor();
  assert.equal(await card.getByTitle('Delete template').count(), 0);
  await card.click();
  const sheet = page.locator('[data-testid=template-sheet][data-mode=editing]');
  await sheet.getByText('Edit Template').waitFor();
  assert.deepEqual(await sheet.locator('[data-node=sectionTitle]').allInnerTexts(), ['History', 'Findings', 'Impression']);
  await sheet.getByRole('button', { name: 'Cancel' }).click();
  await sheet.waitFor({ state: 'detached' });
  await page.close();
});

test('a system template opens read-only in preview', async () => {
  const page = await openLibrary();
  await page.getByRole('tab', { name: 'System Templates' }).click();
  const first = page.locator('[data-template-id]').first();
  await first.waitFor();
  assert.equal(await first.getByTitle('Delete template').count(), 0);
  await first.click();
  const sheet = page.locator('[data-testid=template-sheet][data-mode=preview]');
  await sheet.getByText('Preview Template').waitFor();
  await sheet.getByRole('button', { name: 'Close' }).last().waitFor();
  assert.equal(await sheet.getByPlaceholder('e.g., CT Brain Plain').isDisabled(), true);
  assert.equal(await sheet.locator('[contenteditable=true]').count(), 0);
  await page.close();
});

test('typing and clearing the search within 300 ms asks for no complete list', async () => {
  const clocked = await launchBrowser();
  try {
    const s = await env.session();
    const open = (path, { storage }) => openAppPage(clocked.context, s.origin + path, { storage, fakeHost: true, clock: true });
    const page = await openLibrary(open);
    await pauseSoon(page, 1000);
    const search = page.getByPlaceholder('Search templates...');
    const mark = Date.now();
    await search.pressSequentially('zeb');
    await page.clock.fastForward(150);
    await search.fill('');
    await page.clock.fastForward(1000);
    assert.deepEqual(await fullListRequests(mark), []);

    // The debounce itself: nothing at 299 ms, the complete list at 300 ms.
    await search.fill('zebra');
    await page.clock.fastForward(299);
    assert.deepEqual(await fullListRequests(mark), []);
    await page.clock.fastForward(1);
    await until(async () => (await fullListRequests(mark)).length === 1);
    await until(async () => (await countText(page)) === '13 results found');
    // A request from the cleared search, however late, would be in the log by now as well.
    assert.equal((await fullListRequests(mark)).length, 1);
    await page.close();
  } finally {
    await clocked.close();
  }
});
