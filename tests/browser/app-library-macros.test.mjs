// Macros and referring physicians in the built app against the stand-ins: the macro search over
// the complete list, the detail page at "/macros/:id" with its edit dialog and delete, and the
// physicians' sheet.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, until } from './harness.mjs';
import { onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const radiologist = seedUsers.find((u) => u.role === 'radiologist');
const MACROS = '/agentic/api/v2/macros';

let env, backend, db;
before(async () => {
  ({ backend } = env = await setUpApp());
  db = env.standins.backend.db;
  const ins = db.prepare('INSERT INTO macros (user_id, pathology, standard_description, created_at, updated_at) VALUES (?, ?, ?, ?, ?)');
  for (let i = 1; i <= 14; i++) {
    const at = `2026-03-${String(i).padStart(2, '0')}T10:00:00`;
    ins.run(radiologist.uid, `Finding ${i}`, `Text with the qzx marker number ${i}.`, at, at);
  }
});
after(() => env?.stop());

const backendLog = async () => (await control(backend, '/__control/log')).entries;

async function signedIn(path = '/') {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await signIn(page, radiologist);
  await waitPath(page, '/');
  if (path !== '/') await page.goto(s.origin + path);
  return page;
}

async function openMacros(page) {
  await page.click('[data-testid=sidebar] [data-item=library_templates]');
  await page.getByRole('tab', { name: 'Smart Macros' }).click();
  await page.getByTestId('macro-count').waitFor();
}

test('a text found only in the descriptions of 14 macros gives 14 results on two pages, newest first', async () => {
  const page = await signedIn();
  await openMacros(page);
  await page.getByPlaceholder('Search macros...').fill('QZX MARKER');
  await until(async () => (await page.getByTestId('macro-count').innerText()) === '14 results found', { timeoutMs: 10000 });
  const names = await page.getByTestId('macro-name').allInnerTexts();
  assert.deepEqual(names.slice(0, 3), ['Finding 14', 'Finding 13', 'Finding 12']);
  assert.equal(names.length, 12);
  await page.getByText('Page 1 of 2 (14 total macros)').waitFor();
  await page.getByPlaceholder('Search macros...').fill('');
  await until(async () => /^\d+ of \d+ macros$/.test(await page.getByTestId('macro-count').innerText()));
  await page.close();
});

test('"/macros/abc" and "/macros/12abc" are no macro ids', async () => {
  const page = await signedIn();
  const mark = Date.now();
  for (const path of ['/macros/abc', '/macros/12abc']) {
    await page.goto(new URL(path, page.url()).href);
    await page.getByTestId('macro-detail-error').getByText('Invalid macro ID').waitFor();
    await page.getByRole('button', { name: 'Back to Macros' }).waitFor();
  }
  assert.deepEqual((await backendLog()).filter((e) => e.time >= mark && e.path.startsWith(MACROS + '/')), []);
  await page.close();
});

test('the edit dialog sends no physician key and the link stays; delete deactivates and returns to the macros tab', async () => {
  const physician = db.prepare('SELECT id FROM physicians WHERE user_id = ? ORDER BY id LIMIT 1').get(radiologist.uid).id;
  const id = Number(
    db
      .prepare('INSERT INTO macros (user_id, pathology, standard_description, referring_physician_fk, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)')
      .run(radiologist.uid, 'Linked macro', 'Some text.', physician, '2026-01-01T00:00:00', '2026-01-01T00:00:00').lastInsertRowid,
  );
  const page = await signedIn();
  await page.goto(new URL(`/macros/${id}`, page.url()).href);
  const detail = page.getByTestId('macro-detail');
  await detail.getByRole('heading', { name: 'Linked macro' }).waitFor();
  await detail.getByText('No studies associated with this macro').waitFor();
  await detail.getByRole('button', { name: 'Edit' }).click();
  const dialog = page.getByTestId('macro-edit-dialog');
  await dialog.getByPlaceholder('Enter standard description text').fill('Edited text.');
  const mark = Date.now();
  await dialog.getByRole('button', { name: 'Update' }).click();
  await dialog.waitFor({ state: 'detached' });
  const put = (await backendLog()).find((e) => e.time >= mark && e.method === 'PUT' && e.path === `${MACROS}/${id}`);
  assert.deepEqual(JSON.parse(put.body), { pathology: 'Linked macro', standard_description: 'Edited text.', study_ids: null });
  const row = db.prepare('SELECT standard_description, referring_physician_fk FROM macros WHERE id = ?').get(id);
  assert.deepEqual(row, { standard_description: 'Edited text.', referring_physician_fk: physician });
  await detail.getByText('Edited text.').waitFor();

  await detail.getByRole('button', { name: 'Delete', exact: true }).click();
  await page.getByText('Are you sure you want to delete "Linked macro"? This will hide it from the active macros list.').waitFor();
  await page.getByRole('button', { name: 'Delete', exact: true }).last().click();
  await waitPath(page, '/');
  await page.locator('[data-page=library][data-active-section=library_macros]').waitFor();
  const patch = (await backendLog()).find((e) => e.time >= mark && e.method === 'PATCH');
  assert.equal(patch.path, `${MACROS}/${id}/deactivate`);
  assert.equal(db.prepare('SELECT is_active FROM macros WHERE id = ?').get(id).is_active, 0);
  await page.close();
});

test('a physician added without study notes sends null; saved again it sends an empty list', async () => {
  const page = await signedIn();
  await page.click('[data-testid=sidebar] [data-item=library_templates]');
  await page.getByRole('tab', { name: 'Referring Physicians' }).click();
  await page.getByTestId('physician-count').waitFor();
  await page.getByRole('button', { name: 'Add Physician' }).first().click();
  const sheet = page.getByTestId('physician-sheet');
  await sheet.getByRole('button', { name: 'Save Physician' }).click();
  await sheet.getByText('Physician name is required').waitFor();
  await sheet.getByPlaceholder('e.g. Dr. Priya Menon').fill('Dr. Lena Park');
  // A row without a study is not sent.
  await sheet.getByRole('button', { name: 'Add Study Note' }).click();
  await sheet.getByPlaceholder('e.g. Include contrast...').fill('Orphan note');
  const mark = Date.now();
  await sheet.getByRole('button', { name: 'Save Physician' }).click();
  await sheet.waitFor({ state: 'detached' });
  const posted = (await backendLog()).find((e) => e.time >= mark && e.method === 'POST' && e.path.endsWith('/api/v2/physicians'));
  assert.deepEqual(JSON.parse(posted.body), { name: 'Dr. Lena Park', sub_specialty: null, general_notes: null, study_notes: null });
  await page.locator('[data-physician-id]', { hasText: 'Dr. Lena Park' }).click();
  await sheet.getByText('Edit Referring Physician').waitFor();
  await sheet.getByRole('button', { name: 'Save Physician' }).click();
  await sheet.waitFor({ state: 'detached' });
  const put = (await backendLog()).find((e) => e.time >= mark && e.method === 'PUT' && /\/api\/v2\/physicians\/\d+$/.test(e.path));
  assert.deepEqual(JSON.parse(put.body).study_notes, []);
  await page.close();
});
