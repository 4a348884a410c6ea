// The floater with the dictation trace on, dictating through the speech stand-in: the trace
// reaches the console and the host's standard output, the dictated words reach neither.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveStatic, launchBrowser, installFakeHost, until } from './harness.mjs';
import { startSpeechStandin } from '../../standin/speech/server.mjs';
import { buildTestPageWith, fakeMicrophoneArgs, speechPageVars, toneWav } from './fixtures/dictation/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let work, site, browser, speech;

before(async () => {
  speech = await startSpeechStandin({ port: 0 });
  work = mkdtempSync(join(tmpdir(), 'quorel-floater-trace-'));
  const outDir = join(work, 'page');
  const wav = join(work, 'tone.wav');
  writeFileSync(wav, toneWav());
  await buildTestPageWith(join(here, 'fixtures', 'floater', 'page'), outDir, speechPageVars(speech.url, { VITE_DICTATION_METRICS: '1' }));
  site = await serveStatic(outDir);
  browser = await launchBrowser(fakeMicrophoneArgs(wav));
});

after(async () => {
  await browser?.close();
  await site?.close();
  await speech?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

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
