// The README's walk by voice alone, in the real executable with WebKit's mock capture device and
// the speech stand-in's default lines: two Alt taps say the study, one tap pauses, Alt+C makes the
// report, "Dictate more" says the instruction and "Update report" rewrites the sections it
// touches; after "Next case" the pre-warmed session, resumed by two taps, says the next case.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { MOCK_CAPTURE, radiologistFloater, sleep, startAppWithStandins, stopAppAndStandins, waitFor, xkey, xkeys } from './harness.mjs';

let standins;
let app;
const text = () => app.exec('return document.body.innerText');
const backendLog = async () => (await (await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/log`)).json()).entries ?? [];
const bodyOf = (entry) => (typeof entry.body === 'string' ? JSON.parse(entry.body) : entry.body);
const button = (label) => app.find(`//button[normalize-space()='${label}']`, 'xpath');
const enabled = (label) =>
  app.exec(`const b = document.evaluate("//button[normalize-space()='${label}']", document, null, 9, null).singleNodeValue; return !!b && !b.disabled;`);
const connections = () => standins.speech.log.map((c) => ({ id: c.id, frames: c.frames.length, turns: c.turns, closed: !!c.closed }));
const explained = (e, what) => new Error(`${e.message} (${what}): ${JSON.stringify(connections())}`);

before(async () => {
  ({ standins, app } = await startAppWithStandins({ env: MOCK_CAPTURE }));
  await radiologistFloater(app);
});
after(() => stopAppAndStandins({ app, standins }));

test('dictate, generate, say an instruction and update, then the next case through a resumed warm session, all by voice', async () => {
  standins.speech.reset();
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => /No midline shift/.test(await text()), { timeout: 20000, what: 'the first line' }).catch((e) => {
    throw explained(e, 'the first line');
  });
  await xkey('alt');
  await sleep(800);
  await xkey('alt+c');
  const put = await waitFor(async () => (await backendLog()).find((e) => e.method === 'PUT' && /\/api\/v2\/reports\/\d+$/.test(e.path)), {
    timeout: 30000,
    what: 'the generated report saved',
  });
  const reportId = Number(put.path.split('/').pop());

  await waitFor(() => enabled('Dictate more'), { timeout: 20000, what: 'Dictate more' });
  await app.click(await button('Dictate more'));
  await waitFor(async () => /add a 5 mm cyst in the left kidney/i.test(await text()), { timeout: 20000, what: 'the instruction' }).catch((e) => {
    throw explained(e, 'the instruction');
  });
  await app.click(await waitFor(() => button('Update report'), { what: 'Update report' }));
  const surgical = await waitFor(async () => (await backendLog()).find((e) => e.path.endsWith('/surgical-regenerate-stream')), {
    timeout: 20000,
    what: 'the surgical request',
  });
  assert.equal(bodyOf(surgical).user_input.toLowerCase(), 'add a 5 mm cyst in the left kidney');
  assert.equal(bodyOf(surgical).report_id, reportId);
  await waitFor(async () => /A 5 mm cyst in the left kidney/.test(await app.exec("return document.querySelector('.styled-report-content')?.innerText ?? ''")), {
    timeout: 20000,
    what: 'the rewritten report',
  });

  // The next case: the floater pre-warms a session, and two taps resume it.
  await waitFor(() => enabled('Next case'), { timeout: 30000, what: 'Next case enabled' });
  await app.click(await button('Next case'));
  await waitFor(async () => /Ready/.test(await text()), { what: 'the collapsed pill' });
  const warm = await waitFor(() => standins.speech.log.find((c) => c.openedAt !== null && !c.closed && c.turns.length === 0), {
    timeout: 20000,
    what: 'the pre-warmed session',
  }).catch((e) => {
    throw explained(e, 'the pre-warm');
  });
  await sleep(1000);
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => /60 year old female/.test(await text()), { timeout: 20000, what: 'the next case' }).catch((e) => {
    throw explained(e, 'the next case');
  });
  assert.deepEqual(warm.turns.map((t) => t.turn), [2], 'the resumed warm session says the third line');
  assert.equal(standins.speech.log.filter((c) => c.turns.length > 0).length, 3, JSON.stringify(connections()));
});
