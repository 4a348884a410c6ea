// What the floater benchmarks share: a signed-in floater that has dictated, and a scripted
// report stream at the back-end stand-in.
import { signIn, sleep, waitFor, xkeys } from '../../tests/e2e/harness.mjs';


// Signs in, waits for the floater page, then dictates with two Alt taps (the speech stand-in's
// words), trying again up to `attempts` times: a loaded machine may miss the pair.
export async function dictateInFloater(app, { attempts = 1, timeout, what } = {}) {
  const [main] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  const floater = await waitFor(async () => (await app.handles()).find((h) => h !== main));
  await app.switchTo(floater);
  await waitFor(async () => /Ready/.test(await app.exec('return document.body.innerText')), { what: 'the floater page' });
  await sleep(500);
  const dictated = () => waitFor(async () => /no midline shift/i.test(await app.exec('return document.body.innerText')), { timeout, what });
  for (let attempt = 1; ; attempt += 1) {
    await xkeys(['alt', 'alt'], 150);
    const heard = await dictated().then(() => true, (e) => (attempt < attempts ? false : Promise.reject(e)));
    if (heard) break;
  }
  return { main, floater };
}

// The next report stream the back-end stand-in answers, at full speed.
export async function scriptReportStream(standins, events) {
  await fetch(`${standins.urls.backend}/api/test/streams/script`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ stream: 'generate-report-stream', gapMs: 0, events }),
  });
}
