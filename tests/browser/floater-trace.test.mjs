// The floater with the dictation trace on, dictating through the speech stand-in: the trace
// reaches the console and the host's standard output, the dictated words reach neither.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installFakeHost, until } from './harness.mjs';
import { setUpDictation } from './fixtures/dictation/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let env, site, browser, speech;

before(async () => {
  env = await setUpDictation({ pageRoot: join(here, 'fixtures', 'floater', 'page'), env: { VITE_DICTATION_METRICS: '1' } });
  ({ speech, site } = env);
  browser = { context: env.context };
});

after(() => env?.stop());

test('dictated text is traced by its size only, never by its words', async () => {
  const words = ['Patient', 'Smith', 'has', 'a', 'left', 'renal', 'mass'];
  speech.reset();
  speech.script({ words, framesPerWord: 2, voiced: true });
  const page = await browser.context.newPage();
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(m.text()));
  await page.setViewportSize({ width: 420, height: 400 });
  await installFakeHost(page);
  await page.goto(site.url);
  await page.waitForFunction(() => window.__quorelTest !== undefined && document.querySelector('.collapsed-pill'));
  await page.click('.collapsed-pill');
  await until(() => page.evaluate(() => window.__quorelTest.state().mode === 'expanded'));
  await page.keyboard.press('Control+KeyR');
  await until(() => page.evaluate(() => window.__quorelTest.state().transcript.includes('renal')), { timeoutMs: 10000 });
  await page.keyboard.press('Control+KeyR');
  const hostLines = await page.evaluate(() =>
    window.__fakeHost.state.commands.filter((c) => c.cmd === 'log_to_terminal').map((c) => c.args.message),
  );
  assert.ok(hostLines.some((l) => l.startsWith('[DICT:final]')), `the final part was traced: ${hostLines.join('\n')}`);
  for (const line of [...hostLines, ...consoleLines]) {
    for (const w of ['Smith', 'renal', 'mass']) assert.ok(!line.includes(w), `"${w}" reached a log: ${line}`);
  }
  await page.close();
});
