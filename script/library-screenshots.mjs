#!/usr/bin/env node
// Takes the library's screenshots from the real executable (under Xvfb) against the stand-ins:
// the template list, the template editor and the macros page. Writes docs/library-*.png.
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchDefaultStandins, repo, signIn, sleep, startApp, stopApp, waitFor } from '../tests/e2e/harness.mjs';

const docs = join(repo, 'docs');
mkdirSync(docs, { recursive: true });
const standins = await launchDefaultStandins();
const app = await startApp();
const text = () => app.exec('return document.body.innerText');
const shot = async (name) => {
  const png = await app.cmd('GET', '/screenshot');
  writeFileSync(join(docs, `${name}.png`), Buffer.from(png, 'base64'));
  console.log(`docs/${name}.png`);
};
try {
  const [main] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  await app.switchTo(main);
  await app.click(await waitFor(() => app.find('[data-testid=sidebar] [data-item=library_templates]')));
  await app.click(await waitFor(() => app.find("//button[@role='tab'][normalize-space()='System Templates']", 'xpath')));
  await waitFor(async () => /of \d+ templates/.test(await text()), { timeout: 20000 });
  await sleep(800);
  await shot('library-templates');
  await app.click(await app.find('[data-template-id]'));
  await waitFor(() => app.find('[data-testid=template-kept-note]'), { timeout: 20000 });
  await sleep(800);
  await shot('library-template-editor');
  await app.click(await app.find("//button[normalize-space()='Close']", 'xpath'));
  await sleep(600);
  await app.click(await app.find("//button[@role='tab'][normalize-space()='Smart Macros']", 'xpath'));
  await waitFor(async () => /of \d+ macros/.test(await text()), { timeout: 20000 });
  await sleep(800);
  await shot('library-macros');
} finally {
  await stopApp(app);
  await standins.stop();
}
