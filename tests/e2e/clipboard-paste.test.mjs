// Paste in the QC floater of the real executable, from another program's X clipboard in the
// forms desktops offer it: only UTF8_STRING, or a bare text/plain holding UTF-8.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { floaterWindow, offerClipboard, launchDefaultStandins, signIn, startApp, stopApp, waitFor } from './harness.mjs';

const SOURCE = 'CT CHEST PLAIN\n\nFINDINGS:\nSeñor Núñez: lungs are clear.\n\nIMPRESSION:\nNo significant abnormality.';
let standins;
let app;
let floaterHandle;
let owner;
const attr = (css, name) => app.exec(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null`);
const backendLog = async () => (await (await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/log`)).json()).entries ?? [];

const offer = async (content, target) => {
  owner?.kill();
  owner = await offerClipboard(content, target);
};

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp();
  const [mainHandle] = await app.handles();
  await signIn(app, 'qc@quorel.test', 'qc-reviewer-pass', { landing: '/qc-dashboard' });
  floaterHandle = await floaterWindow(app, mainHandle);
  await app.switchTo(floaterHandle);
  await app.click(await waitFor(() => app.find('[data-floater=qc] .collapsed-pill'), { timeout: 20000, what: 'the QC pill' }));
  await waitFor(() => app.find('[data-testid=qc-correction]'), { what: 'the correction panel' });
});
after(async () => {
  owner?.kill();
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

for (const target of ['UTF8_STRING', 'text/plain']) {
  test(`the paste button takes a report offered only as ${target}, accents and all`, async () => {
    await offer(SOURCE, target);
    const seen = (await backendLog()).length;
    await app.click(await app.find('[data-testid=qc-paste]'));
    await waitFor(async () => (await attr('[data-testid=qc-paste]', 'title')) === 'Source report pasted — click to replace', { what: 'the pasted source' }).catch(async (e) => {
      throw new Error(`${e.message}: ${await attr('[data-testid=qc-paste]', 'title')}`);
    });
    // What was pasted is what the floater sends to be parsed.
    const parse = await waitFor(async () => (await backendLog()).slice(seen).find((e) => e.method === 'POST' && e.path.endsWith('/parse-report')), { what: 'the parse request' });
    assert.equal(JSON.parse(parse.body).source_report, SOURCE);
  });
}
