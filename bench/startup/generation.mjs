// From Alt+C to the first revealed line and to the saved report, in the real executable, with
// the back-end stand-in streaming a 40-line report at full speed. The reveal cadence is fixed
// at 55 ms; prints what the host and page add to the first line and how closely lines keep it.
// Usage: node bench/startup/generation.mjs   (needs a build; starts Xvfb when no DISPLAY)
import { launchStandins } from '../../standin/launch.mjs';
import { signIn, startApp, stopApp, waitFor, xkey } from '../../tests/e2e/harness.mjs';

const LINES = Array.from({ length: 40 }, (_, i) => `Finding number ${i + 1} is unremarkable.`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const standins = await launchStandins({});
const app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' } });
try {
  const [main] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  const floater = await waitFor(async () => (await app.handles()).find((h) => h !== main));
  await app.switchTo(floater);
  await waitFor(async () => /Ready/.test(await app.exec('return document.body.innerText')), {
    what: 'the floater page',
  });
  await sleep(500);
  await xkey('alt');
  await sleep(150);
  await xkey('alt');
  await waitFor(async () => /testing one two three/i.test(await app.exec('return document.body.innerText')), {
    timeout: 20000,
  });
  await sleep(800);
  const shell = 'CT BRAIN PLAIN\n\nHISTORY:\nHeadache.';
  const impression = 'IMPRESSION:\nNo acute abnormality.';
  const report = `${shell}\n\nOBSERVATIONS:\n${LINES.join('\n')}\n\n${impression}`;
  await fetch(`${standins.urls.backend}/api/test/streams/script`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      stream: 'generate-report-stream',
      gapMs: 0,
      events: [
        { event: 'report_id', data: { report_id: '$REPORT_ID' } },
        { event: 'report_shell', data: { prose: shell } },
        ...LINES.map((content) => ({ event: 'observation_line', data: { content } })),
        { event: 'observations_done', data: { prose: `OBSERVATIONS:\n${LINES.join('\n')}` } },
        { event: 'impression_advice', data: { prose: impression } },
        { event: 'node_complete', node: 'format_and_store', data: { restructure_report: report } },
        { event: 'done', data: { report_id: '$REPORT_ID' } },
      ],
    }),
  });
  // The page records when the host's event arrived and when each line first showed.
  await app.execAsync(
    `const done = arguments[arguments.length - 1];
     const lines = arguments[0];
     window.__gen = { start: 0, seen: [] };
     window.__HOST__.event.listen('floater-generate', () => { window.__gen.start = performance.now(); })
       .then(() => {
         const check = () => {
           const text = document.body.innerText;
           while (window.__gen.seen.length < lines.length && text.includes(lines[window.__gen.seen.length])) {
             window.__gen.seen.push(performance.now());
           }
         };
         new MutationObserver(check).observe(document.body, { subtree: true, childList: true, characterData: true });
         done(true);
       });`,
    [LINES],
  );
  const t0 = performance.now();
  await xkey('alt+c');
  const gen = await waitFor(async () => {
    const g = await app.exec('return window.__gen');
    return g.seen.length === LINES.length ? g : null;
  }, { timeout: 30000, what: 'all lines' }).catch(async (e) => {
    const g = await app.exec('return window.__gen');
    const text = await app.exec('return document.body.innerText');
    throw new Error(`${e.message}: ${JSON.stringify(g).slice(0, 200)} ${text.slice(0, 300)}`);
  });
  const saved = await waitFor(async () => {
    const log = await (await fetch(`${standins.urls.backend.replace(/\/agentic$/, '')}/__control/log`)).json();
    return (log.entries ?? []).find((e) => e.method === 'PUT' && /\/api\/v2\/reports\/\d+$/.test(e.path));
  }, { timeout: 10000, step: 10, what: 'the save' }).catch(() => null);
  const savedAfter = performance.now() - t0;
  const gaps = gen.seen.slice(1).map((t, i) => t - gen.seen[i]);
  const worst = Math.max(...gaps.map((g) => Math.abs(g - 55)));
  const mean = gaps.reduce((a, b) => a + b, 0) / gaps.length;
  console.log(`Alt+C reached the page; first line ${(gen.seen[0] - gen.start).toFixed(1)} ms later ` +
    `(the reveal shows "OBSERVATIONS:" first, then one line every 55 ms)`);
  console.log(`line cadence: mean ${mean.toFixed(1)} ms, worst deviation from 55 ms ${worst.toFixed(1)} ms over ${gaps.length} gaps`);
  console.log(saved
    ? `saved report (PUT at the stand-in) ${savedAfter.toFixed(0)} ms after Alt+C was sent`
    : 'no save seen within 10 s');
} finally {
  await stopApp(app);
  await standins.stop();
}
