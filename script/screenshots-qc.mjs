#!/usr/bin/env node
// Takes the README's screenshot of the QC workbench from the real executable (under Xvfb)
// against the stand-ins: a pasted report edited by a typed correction, with the diff shown.
// Writes docs/qc-review.png.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { currentDisplay, launchDefaultStandins, repo, sleep, startApp, stopApp, waitFor } from '../tests/e2e/harness.mjs';

const SOURCE = [
  'CT CHEST PLAIN',
  '',
  'HISTORY:',
  'Chronic cough.',
  '',
  'FINDINGS:',
  'Lungs are clear. No pleural effusion. Mediastinal nodes are not enlarged.',
  '',
  'IMPRESSION:',
  'No significant abnormality.',
].join('\n');
const CORRECTION = 'Add an 8 mm right upper lobe nodule. The impression should mention an indeterminate pulmonary nodule.';

const docs = join(repo, 'docs');
mkdirSync(docs, { recursive: true });
const standins = await launchDefaultStandins();
const app = await startApp();
try {
  await waitFor(async () => /\/(onboarding|auth)$/.test(await app.url()));
  await sleep(1500);
  await app.exec(`localStorage.setItem('quor_has_account', 'true'); location.href = '/auth'`);
  await waitFor(() => app.find('#login-email'));
  await sleep(1000);
  await app.type(await app.find('#login-email'), 'qc@quorel.test');
  await app.type(await app.find('#login-password'), 'qc-reviewer-pass');
  await app.click(await app.find('button[type=submit]'));
  await waitFor(async () => !(await app.url()).endsWith('/auth'), { timeout: 20000 });
  if ((await app.url()).endsWith('/onboarding')) await app.click(await waitFor(() => app.find("//button[normalize-space()='Continue']", 'xpath')));
  await app.click(await waitFor(() => app.find('[data-testid=sidebar] [data-item=qc_review]'), { timeout: 20000 }));
  const box = await waitFor(() => app.find('#qc-source'));
  await new Promise((ok, fail) => {
    const c = spawn('xclip', ['-selection', 'clipboard', '-i'], { env: { ...process.env, DISPLAY: currentDisplay() }, stdio: ['pipe', 'ignore', 'ignore'] });
    c.once('error', fail);
    c.stdin.end(SOURCE, ok);
  });
  await app.click(box);
  await app.type(box, '\uE009v\uE000');
  await app.exec(`document.querySelector('#qc-age').focus()`);
  await app.type(await app.find('#qc-age'), '58');
  await app.type(await app.find('#qc-study'), 'CT Chest Plain');
  await app.type(await app.find('#qc-correction'), CORRECTION);
  await app.click(await app.find("//button[normalize-space()='Generate edits']", 'xpath'));
  await waitFor(() => app.find('[data-section=IMPRESSION] textarea'), { timeout: 20000 });
  await app.click(await app.find("//button[normalize-space()='Diff']", 'xpath'));
  await sleep(800);
  const png = await app.cmd('GET', '/screenshot');
  writeFileSync(join(docs, 'qc-review.png'), Buffer.from(png, 'base64'));
  console.log('docs/qc-review.png');
} finally {
  await stopApp(app);
  await standins.stop();
}
