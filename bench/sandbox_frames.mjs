// The onboarding sandbox while dictating, in the real executable under Xvfb against the stand-ins
// on their default ports: two real Alt taps start dictation, the speech stand-in's words move the
// teleprompter while the pill's wave runs, and the page records 10 s of frames. Prints, over those
// frames, the worst and the 99th-percentile frame time (the interval between two frames the page
// is given) and the page's own work in each frame (from the frame's start to the end of its
// rendering work). The floors, same figures: 5 s of the sandbox standing still, then 4 s each of
// dictation with the wave, the teleprompter or both hidden, and with both hidden and a tiny square
// changing every frame. Also the load average at the start and the end.
//   node bench/sandbox_frames.mjs [seconds]
import { loadavg } from 'node:os';
import { launchDefaultStandins, sleep, startApp, stopApp, waitFor, xkey, xkeys } from '../tests/e2e/harness.mjs';

const seconds = Number(process.argv[2] ?? 10);
const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');
const DICTATION = '52-year-old male, CT chest. Small calcified granuloma in the right upper lobe. No mediastinal lymphadenopathy. No pleural effusion.';

// Records frames for `ms`: each frame's start and, through a message posted from its callback,
// the end of the work that frame did (its rendering included).
const RECORD = `
  const done = arguments[arguments.length - 1];
  const ms = arguments[0];
  const starts = [];
  const works = [];
  const channel = new MessageChannel();
  let pending = null;
  channel.port1.onmessage = () => { if (pending !== null) { works.push(performance.now() - pending); pending = null; } };
  const until = performance.now() + ms;
  const frame = (t) => {
    starts.push(t);
    pending = performance.now();
    channel.port2.postMessage(0);
    if (t < until) requestAnimationFrame(frame);
    else setTimeout(() => done({ starts, works }), 50);
  };
  requestAnimationFrame(frame);`;

function figures({ starts, works }) {
  const gaps = starts.slice(1).map((t, i) => t - starts[i]).sort((a, b) => a - b);
  const w = [...works].sort((a, b) => a - b);
  const p99 = (v) => v[Math.min(v.length - 1, Math.floor(v.length * 0.99))];
  return {
    frames: starts.length,
    fps: (starts.length - 1) / ((starts.at(-1) - starts[0]) / 1000),
    gapP99: p99(gaps),
    gapWorst: gaps.at(-1),
    workP99: p99(w),
    workWorst: w.at(-1),
  };
}
const line = (f) =>
  `${f.frames} frames (${f.fps.toFixed(1)}/s): frame time p99 ${f.gapP99.toFixed(1)} ms, worst ${f.gapWorst.toFixed(1)} ms; page's work per frame p99 ${f.workP99.toFixed(1)} ms, worst ${f.workWorst.toFixed(1)} ms`;

console.log(`load average at start: ${load()}`);
const standins = await launchDefaultStandins();
const app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' } });
const text = () => app.exec('return document.body.innerText');
const attr = (css, name) => app.exec(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null`);
const press = async (label) => app.click(await waitFor(() => app.find(`//button[normalize-space()="${label}"]`, 'xpath'), { timeout: 20000, what: label }));
try {
  await waitFor(async () => new URL(await app.url()).pathname === '/onboarding', { timeout: 20000, what: 'the journey' });
  await app.type(await waitFor(() => app.find('input[aria-label="Your name"]'), { timeout: 15000, what: 'the name field' }), 'Asha');
  await press('General radiology');
  await press("Let's begin, Dr. Asha");
  await press('10–20');
  await app.click(await waitFor(() => app.find('input[type=range]'), { what: 'the minutes slider' }));
  await xkey('Right');
  await press("Let's try Quorel");
  await waitFor(async () => /How you talk to Tessaly|Allow access/i.test(await text()), { timeout: 15000, what: 'the gate or the lesson' });
  if (/Allow access/.test(await text())) await press('Allow access');
  await press('Got it');
  await waitFor(async () => (await attr('[data-testid=sandbox]', 'data-step')) === 'dictate', { what: 'the dictate step' });
  await sleep(1000);
  const still = figures(await app.execAsync(RECORD, [5000]));

  // The words come one by one, spread over the recording.
  standins.speech.setDefault({ words: DICTATION.split(' '), framesPerWord: 10 });
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => (await attr('[data-testid=sandbox-pill]', 'data-phase')) === 'listening', { timeout: 10000, what: 'recording' });
  const readBefore = Number(await attr('[data-testid=teleprompter-text]', 'data-read'));
  const dictating = figures(await app.execAsync(RECORD, [seconds * 1000]));
  const readAfter = Number(await attr('[data-testid=teleprompter-text]', 'data-read'));
  // The same recording with the wave, the teleprompter or both out of the page's rendering: what
  // is left with both hidden is the cost of dictation itself (capture and its stream).
  const hiding = {};
  for (const [label, css] of [
    ['wave hidden', '[data-testid=pill-wave]'],
    ['teleprompter hidden', '[data-testid=teleprompter-text]'],
    ['wave and teleprompter hidden', '[data-testid=pill-wave], [data-testid=teleprompter-text]'],
  ]) {
    await app.exec(`const s = document.createElement('style'); s.id = 'bench-hide';
      s.textContent = arguments[0] + ' { display: none !important; }'; document.head.append(s);`, [css]);
    hiding[label] = figures(await app.execAsync(RECORD, [4000]));
    await app.exec(`document.getElementById('bench-hide').remove()`);
  }
  // The floor of any animation here: both hidden, and a 4 × 4 px square that changes colour on
  // every frame in their place.
  await app.exec(`const s = document.createElement('style'); s.id = 'bench-hide';
    s.textContent = '[data-testid=pill-wave], [data-testid=teleprompter-text] { display: none !important; }'; document.head.append(s);
    const d = document.createElement('div'); d.id = 'bench-dot'; d.style.cssText = 'position:fixed;left:8px;top:8px;width:4px;height:4px';
    document.body.append(d); let n = 0;
    const tick = () => { if (!document.getElementById('bench-dot')) return; d.style.background = n++ % 2 ? '#37c97f' : '#2a9d63'; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);`);
  hiding['both hidden, a 4 px square changing every frame'] = figures(await app.execAsync(RECORD, [4000]));
  await app.exec(`document.getElementById('bench-hide').remove(); document.getElementById('bench-dot').remove()`);
  await xkey('alt');

  console.log(`sandbox standing still, 5 s:     ${line(still)}`);
  console.log(`sandbox dictating, ${seconds} s:       ${line(dictating)}   (goal p99 under 16.7 ms, worst under 33 ms)`);
  for (const [label, f] of Object.entries(hiding)) console.log(`dictating, ${label}, 4 s: ${line(f)}`);
  console.log(`teleprompter read position moved from ${readBefore} to ${readAfter} words while recording`);
} finally {
  await stopApp(app);
  await standins.stop();
  console.log(`load average at end: ${load()}`);
}
