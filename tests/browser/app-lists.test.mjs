// The workspace library and archive in the built app against the stand-ins: what a delete on the last
// page leaves on screen, what a tab change does to a running search, and the sections a template
// editor shows and stores.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, until } from './harness.mjs';
import { onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const radiologist = seedUsers.find((u) => u.role === 'radiologist');

let env, backend, db, token;
before(async () => {
  ({ backend } = env = await setUpApp());
  db = env.standins.backend.db;
  token = env.standins.identity.mintFor(radiologist.uid).idToken;
});
after(() => env?.stop());

const api = (path, init = {}) =>
  fetch(backend + path, {
    ...init,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  }).then((r) => r.json());
const backendLog = async () => (await control(backend, '/__control/log')).entries;

async function signedIn() {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await signIn(page, radiologist);
  await waitPath(page, '/');
  return page;
}

const stamp = () => new Date().toISOString().replace('Z', '');
const openLibraryTab = (tab) => async (page) => {
  await page.click('[data-testid=sidebar] [data-item=library_templates]');
  await page.getByText('Clinical Resources').waitFor();
  if (tab) await page.getByRole('tab', { name: tab }).click();
};
const libraryPager = (page, n) => page.getByTestId('pager').getByRole('button', { name: String(n), exact: true });

// Each list filled to one item past a whole number of pages, so its last page holds one item.
const LISTS = [
  {
    name: 'the archive',
    size: 16,
    total: async () => (await api('/api/v2/reports?page=1&page_size=16')).pagination.total,
    add: (i) => api('/api/v2/reports', { method: 'POST', body: { title: `CT Chest ${i}`, transcript: 'dictation', restructure_report: 'FINDINGS:\nClear.' } }),
    open: (page) => page.click('[data-testid=sidebar] [data-item=reports]'),
    toPage: (page, n) => page.click(`[data-page-button="${n}"]`),
    remove: async (page) => {
      const row = page.locator('[data-report-row]').first();
      await row.hover();
      await row.getByTitle('Delete report').click();
    },
    shows: (pages, total) => [`Page ${pages} of ${pages} (${total} reports)`],
    item: '[data-report-row]',
  },
  {
    name: 'my templates',
    size: 12,
    total: async () => (await api('/api/v2/templates?page=1&page_size=12&is_active=true')).pagination.total,
    add: (i) => control(backend, '/__control/seed-templates', { uid: radiologist.uid, count: 1, prefix: `Pager Template ${i}` }),
    open: openLibraryTab(null),
    toPage: (page, n) => libraryPager(page, n).click(),
    remove: (page) => page.locator('[data-template-id]').first().getByTitle('Delete template').click(),
    shows: (pages, total) => [`12 of ${total} templates`, ...(pages > 1 ? [`Page ${pages} of ${pages} (${total} total templates)`] : [])],
    item: '[data-template-id]',
  },
  {
    name: 'my macros',
    size: 12,
    total: async () => (await api('/api/v2/macros?page=1&page_size=12&is_active=true')).pagination.total,
    add: (i) =>
      db.prepare('INSERT INTO macros (user_id, pathology, standard_description, created_at, updated_at) VALUES (?, ?, ?, ?, ?)').run(radiologist.uid, `Pager macro ${i}`, 'Text.', stamp(), stamp()),
    open: openLibraryTab('Smart Macros'),
    toPage: (page, n) => libraryPager(page, n).click(),
    remove: (page) => page.locator('[data-macro-id]').first().getByTitle('Delete macro').click(),
    shows: (pages, total) => [`12 of ${total} macros`, ...(pages > 1 ? [`Page ${pages} of ${pages} (${total} total macros)`] : [])],
    item: '[data-macro-id]',
  },
  {
    name: 'referring physicians',
    size: 12,
    total: async () => (await api('/api/v2/physicians?page=1&page_size=12&is_active=true')).pagination.total,
    add: (i) =>
      db.prepare('INSERT INTO physicians (user_id, name, created_at, updated_at) VALUES (?, ?, ?, ?)').run(radiologist.uid, `Dr Pager ${i}`, stamp(), stamp()),
    open: openLibraryTab('Referring Physicians'),
    toPage: (page, n) => libraryPager(page, n).click(),
    remove: (page) => page.locator('[data-physician-id]').first().getByTitle('Delete physician').click(),
    shows: (pages, total) => [`12 of ${total} physicians`, ...(pages > 1 ? [`Page ${pages} of ${pages} (${total} total)`] : [])],
    item: '[data-physician-id]',
  },
];

for (const list of LISTS) {
  test(`${list.name}: deleting the only item of the last page shows the page before it`, async () => {
    let total = await list.total();
    for (let i = 0; total % list.size !== 1 || total < list.size + 1; i++, total++) await list.add(i);
    const last = Math.ceil(total / list.size);
    const page = await signedIn();
    await list.open(page);
    await list.toPage(page, last);
    await until(async () => (await page.locator(list.item).count()) === 1, { timeoutMs: 10000 });
    await list.remove(page);
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    const left = total - 1;
    for (const text of list.shows(last - 1, left)) await page.getByText(text, { exact: true }).waitFor({ timeout: 10000 });
    assert.equal(await page.locator(list.item).count(), list.size);
    await page.close();
  });
}

// A search typed on one tab, then the other tab: the search is gone at once.
const TAB_CASES = [
  { name: 'templates', open: openLibraryTab(null), box: 'Search templates...', other: 'System Templates', count: 'template-count', noun: 'templates', full: '/agentic/api/v2/templates/system' },
  { name: 'macros', open: openLibraryTab('Smart Macros'), box: 'Search macros...', other: 'System Macros', count: 'macro-count', noun: 'macros', full: '/agentic/api/v2/macros/system' },
];

for (const c of TAB_CASES) {
  test(`${c.name}: a tab change clears the search at once and fetches no complete list for the new tab`, async () => {
    const page = await signedIn();
    await c.open(page);
    await page.getByPlaceholder(c.box).fill('a');
    await until(async () => / results? found$/.test(await page.getByTestId(c.count).innerText()), { timeout: 10000 });
    const mark = Date.now();
    // The tab's own tab bar (the library's tabs are above it).
    await page.getByRole('tab', { name: c.other, exact: true }).click();
    assert.equal(await page.getByPlaceholder(c.box).inputValue(), '');
    await until(async () => new RegExp(`^\\d+ of \\d+ ${c.noun}$`).test(await page.getByTestId(c.count).innerText()), { timeout: 10000 });
    // Well past the search's 300 ms.
    await page.waitForTimeout(800);
    const complete = (await backendLog()).filter((e) => e.time >= mark && e.method === 'GET' && e.path === c.full && /page_size=100/.test(e.search));
    assert.deepEqual(complete.map((e) => e.search), []);
    assert.match(await page.getByTestId(c.count).innerText(), new RegExp(`^\\d+ of \\d+ ${c.noun}$`));
    await page.close();
  });
}

test('the template editor: Enter after the last section title and a typed name make a sixth section, shown and stored', async () => {
  const page = await signedIn();
  await openLibraryTab(null)(page);
  await page.getByRole('button', { name: 'Create Template' }).click();
  const sheet = page.getByTestId('template-sheet');
  await sheet.getByText('Create New Template').waitFor();
  await sheet.getByPlaceholder('e.g., CT Brain Plain').fill('Chest CT with comparison');
  await sheet.getByText('Search and select a study...').click();
  await sheet.getByPlaceholder('Search by name or modality...').fill('mri knee');
  await sheet.getByRole('option', { name: 'MRI MRI Knee' }).click();
  await sheet.getByPlaceholder('Enter description').fill('Has a comparison');
  const titles = sheet.locator('[data-node=sectionTitle]');
  await titles.nth(4).click();
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('Comparison');
  await until(async () => (await titles.allInnerTexts()).map((t) => t.trim()).join(',') === 'History,Protocol,Observations,Impression,Advice,Comparison');
  // Every title on screen heads a section of its own.
  assert.equal(await sheet.locator('[data-node=section] > [data-node=sectionTitle]:not(:first-child)').count(), 0);
  await sheet.getByRole('button', { name: 'Save Template' }).click();
  await until(() => db.prepare('SELECT COUNT(*) AS n FROM templates WHERE name = ?').get('Chest CT with comparison').n === 1);
  const row = db.prepare('SELECT sections FROM templates WHERE name = ?').get('Chest CT with comparison');
  assert.deepEqual(JSON.parse(row.sections), ['History', 'Protocol', 'Observations', 'Impression', 'Advice', 'Comparison']);
  await page.close();
});
