#!/usr/bin/env node
// Takes the README's screenshots from the real executable (under Xvfb) against the stand-ins:
// the sign-in page and the floater collapsed, expanded, in report mode with a validation mark, and
// with the mark's card open. Writes docs/*.png.
import { execFileSync } from 'node:child_process';
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchStandins } from '../standin/launch.mjs';
import { currentDisplay, repo, signIn, sleep, startApp, stopApp, waitFor, xkey, xkeys } from '../tests/e2e/harness.mjs';

const docs = join(repo, 'docs');
mkdirSync(docs, { recursive: true });
const standins = await launchStandins({});
const app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' } });
const shot = async (name) => {
  const png = await app.cmd('GET', '/screenshot');
  writeFileSync(join(docs, `${name}.png`), Buffer.from(png, 'base64'));
  console.log(`docs/${name}.png`);
};
try {
  const [main] = await app.handles();
  await sleep(1500);
  await app.exec(`localStorage.setItem('quor_has_account', 'true'); location.href = '/auth'`);
  await waitFor(() => app.find('#login-email'));
  await sleep(1500);
  await shot('sign-in');
  await app.exec(`location.href = '/onboarding'`);
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  const floater = await waitFor(async () => (await app.handles()).find((h) => h !== main));
  await app.switchTo(floater);
  await sleep(1500);
  await waitFor(async () => /Ready/.test(await app.exec('return document.body.innerText')));
  await shot('floater-collapsed');
  // A lesion without its size, so the validator marks a line of the report.
  standins.speech.setDefault({
    steps: [
      { afterFrames: 3, partial: 'CT brain plain' },
      { afterFrames: 8, final: 'CT brain plain. 45 year old male. Small lesion in the left frontal lobe. No midline shift.' },
    ],
  });
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => /no midline shift/i.test(await app.exec('return document.body.innerText')), {
    timeout: 20000,
  });
  await shot('floater-expanded');
  await sleep(800);
  await app.switchTo(floater);
  await xkey('alt+c');
  await waitFor(async () => /IMPRESSION/.test(await app.exec('return document.body.innerText')), { timeout: 30000 });
  const marked = "[...document.querySelectorAll('.styled-report-content [data-flag-id]')].find((e) => /Small lesion/.test(e.innerText))";
  await waitFor(() => app.exec(`return !!${marked}`), { timeout: 20000 });
  await sleep(1500);
  await shot('floater-report');
  const line = await app.exec(`const r = ${marked}.getBoundingClientRect(); return { x: r.left + Math.min(40, r.width / 2), y: r.top + r.height / 2 };`);
  const win = await app.rect();
  const pointer = (x, y) => execFileSync('xdotool', ['mousemove', String(Math.round(win.x + x)), String(Math.round(win.y + y))], { env: { ...process.env, DISPLAY: currentDisplay() } });
  pointer(line.x - 30, line.y - 200);
  pointer(line.x, line.y);
  await waitFor(() => app.exec("return document.querySelector('.report-flag-pop') !== null"));
  await sleep(500);
  await shot('floater-card');
} finally {
  await stopApp(app);
  await standins.stop();
}
