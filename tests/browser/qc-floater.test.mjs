// The QC reviewer's floater window in the built app against the stand-ins, inside the fake host
// (its stream command carries the edit): the pill and its drag, paste, generate into report mode,
// the one automatic save per result, and a corrected result saved before a new review.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import { onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const qc = seedUsers.find((u) => u.role === 'qc_reviewer');
const SOURCE = 'CT CHEST PLAIN\n\nFINDINGS:\nLungs are clear. No pleural effusion.\n\nIMPRESSION:\nNo significant abnormality.';
const CORRECTION = 'Add an 8 mm right upper lobe nodule. The impression should mention an indeterminate pulmonary nodule.';

let env;
before(async () => {
  env = await setUpApp();
});
after(() => env?.stop());

const backendLog = async () => (await (await fetch(`${new URL(env.standins.urls.backend).origin}/__control/log`)).json()).entries;
const saves = async () => (await backendLog()).filter((e) => e.method === 'POST' && e.path.endsWith('/qc-review/save')).map((e) => JSON.parse(e.body));
const commands = (page, cmd) => page.evaluate((c) => window.__fakeHost.state.commands.filter((x) => x.cmd === c).map((x) => x.args), cmd);

/** A signed-in QC reviewer's floater window; `__clip` is its clipboard. */
async function floater() {
  const s = await env.session();
  const main = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await main.locator('#login-email').waitFor({ timeout: 10000 });
  await signIn(main, qc);
  await waitPath(main, '/qc-dashboard');
  const page = await s.open('/floater', { fakeHost: true });
  await page.addInitScript(() => {
    window.__clip = '';
    Object.defineProperty(navigator, 'clipboard', {
      value: { readText: async () => window.__clip, writeText: async (t) => void (window.__clip = t) },
      configurable: true,
    });
  });
  await page.reload();
  await page.locator('[data-floater=qc] .collapsed-pill').waitFor({ timeout: 15000 });
  return { main, page };
}

async function press(page, dx) {
  const box = await page.locator('.collapsed-pill').boundingBox();
  const x = box.x + 20;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y);
  await page.mouse.up();
}

test('a 6 px press drags the window and does not expand; a 5 px press expands', async () => {
  const { main, page } = await floater();
  assert.equal(await page.getByText('Ready').count(), 1);
  await press(page, 6);
  await until(async () => (await commands(page, 'window.start_dragging')).length === 1);
  assert.equal((await commands(page, 'toggle_floater')).length, 0);
  await press(page, 5);
  await page.locator('[data-testid=qc-correction]').waitFor();
  assert.deepEqual(await commands(page, 'toggle_floater'), [{ expanded: true }]);
  assert.equal((await commands(page, 'window.start_dragging')).length, 1);
  await page.keyboard.press('Escape');
  await page.locator('.collapsed-pill').waitFor();
  assert.deepEqual((await commands(page, 'toggle_floater')).at(-1), { expanded: false });
  await page.close();
  await main.close();
});

test('paste, generate, one save per result; a corrected body is saved before "Start a new review"', async () => {
  const { main, page } = await floater();
  await page.click('.collapsed-pill');
  const paste = page.getByTestId('qc-paste');
  await page.evaluate(() => (window.__clip = '\n\n'));
  await paste.click();
  await until(async () => (await paste.getAttribute('title')) === 'Clipboard is empty');
  await page.evaluate((t) => (window.__clip = t), SOURCE);
  await paste.click();
  await until(async () => (await paste.getAttribute('title')) === 'Source report pasted — click to replace');

  const generate = page.getByRole('button', { name: 'Generate edits' });
  await page.fill('[data-testid=qc-correction]', '   ');
  assert.equal(await generate.isDisabled(), true, 'a blank correction cannot generate');
  await page.fill('[data-testid=qc-correction]', CORRECTION);
  const before = (await saves()).length;
  await generate.click();
  const changed = page.locator('[data-testid=qc-floater-section][data-changed=true]');
  await changed.first().waitFor({ timeout: 15000 });
  assert.deepEqual((await commands(page, 'set_floater_report_mode'))[0], { enabled: true });
  await until(async () => (await saves()).length === before + 1);
  const first = (await saves()).at(-1);
  assert.equal(first.source_report, SOURCE);

  // Copy all: each section with its heading.
  await page.getByRole('button', { name: 'Copy entire report (with headings)' }).click();
  await until(async () => (await page.evaluate(() => window.__clip)).includes('IMPRESSION:\n'));
  assert.match(await page.evaluate(() => window.__clip), /nodule/i);

  // A body correction is no longer the saved review, and no second automatic save follows.
  const body = changed.first().locator('textarea');
  await body.fill('Corrected by the reviewer.');
  await page.getByRole('button', { name: 'Minimize to corrections' }).click();
  await page.locator('[data-testid=qc-correction]').waitFor();
  assert.equal(await page.getByTestId('qc-saved').count(), 0);
  await page.waitForTimeout(300);
  assert.equal((await saves()).length, before + 1);

  // Starting again saves the corrected result first.
  await page.getByRole('button', { name: 'Open edited report' }).click();
  await page.getByRole('button', { name: 'Start a new review' }).click();
  await until(async () => (await saves()).length === before + 2);
  assert.ok((await saves()).at(-1).edited_sections.some((s) => s.body === 'Corrected by the reviewer.'));
  await page.locator('[data-testid=qc-correction]').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Open edited report' }).count(), 0, 'an empty review');
  await page.close();
  await main.close();
});
