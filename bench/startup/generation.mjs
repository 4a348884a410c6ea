// From Alt+C to the first revealed line and to the saved report, in the real executable, with
// the back-end stand-in streaming a 40-line report at full speed. The reveal cadence is fixed
// at 55 ms; prints what the host and page add to the first line and how closely lines keep it.
// Then the floor, the same panel and stream in a bare WebKitGTK window (bench/startup/panel_floor.mjs).
// Usage: [FIRST_PART_MS=n] node bench/startup/generation.mjs   (needs a build; starts Xvfb when no
// DISPLAY; FIRST_PART_MS makes the stand-in take that long for the report's first part;
// FLOOR_ROUNDS=n rounds of the floor (5); FLOOR_COMPOSITE=1 keeps WebKitGTK's default compositing
// in the floor; FLOOR_ENTRANCE=0 shows its panel without the entrance)
import { launchStandins } from '../../standin/launch.mjs';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { currentDisplay, repo, sleep, startApp, stopApp, waitFor, xkeys } from '../../tests/e2e/harness.mjs';
import { dictateInFloater, scriptReportStream } from './floater_session.mjs';
import { PANEL_SNAPSHOT, measurePanelFloor } from './panel_floor.mjs';

const FIRST_PART_MS = Number(process.env.FIRST_PART_MS || 0);
const LINES = Array.from({ length: 40 }, (_, i) => `Finding number ${i + 1} is unremarkable.`);
const standins = await launchStandins({});
const app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' } });
let stopped = false;
try {
  const { main, floater } = await dictateInFloater(app, { timeout: 20000 });
  await sleep(800);
  const shell = 'CT BRAIN PLAIN\n\nHISTORY:\nHeadache.';
  const impression = 'IMPRESSION:\nNo acute abnormality.';
  const report = `${shell}\n\nOBSERVATIONS:\n${LINES.join('\n')}\n\n${impression}`;
  const events = [
    { event: 'report_id', data: { report_id: '$REPORT_ID' } },
    { event: 'report_shell', data: { prose: shell } },
    ...LINES.map((content) => ({ event: 'observation_line', data: { content } })),
    { event: 'observations_done', data: { prose: `OBSERVATIONS:\n${LINES.join('\n')}` } },
    { event: 'impression_advice', data: { prose: impression } },
    { event: 'node_complete', node: 'format_and_store', data: { restructure_report: report } },
    { event: 'done', data: { report_id: '$REPORT_ID' } },
  ];
  // A back-end that takes FIRST_PART_MS to write the report's first part (0: at once).
  await scriptReportStream(standins, [events[0], ...(FIRST_PART_MS > 0 ? [{ $pause: FIRST_PART_MS }] : []), ...events.slice(1)]);
  // The floater records (on the wall clock, shared with this process and the stand-ins) when
  // "OBSERVATIONS:" showed and when each line showed.
  await app.execAsync(
    `const done = arguments[arguments.length - 1];
     const lines = arguments[0];
     window.__gen = { heading: 0, seen: [], calls: {} };
     // When the page hands its host calls over (the page library serialises each one first).
     const stringify = JSON.stringify;
     JSON.stringify = function (value, ...rest) {
       if (value && typeof value.cmd === 'string' && typeof value.key === 'string' && !window.__gen.calls[value.cmd]) {
         window.__gen.calls[value.cmd] = Date.now();
       }
       return stringify.call(this, value, ...rest);
     };
     Promise.resolve().then(() => {
         const check = () => {
           const text = document.body.innerText;
           if (!window.__gen.heading && text.includes('OBSERVATIONS:')) window.__gen.heading = Date.now();
           while (window.__gen.seen.length < lines.length && text.includes(lines[window.__gen.seen.length])) {
             window.__gen.seen.push(Date.now());
           }
         };
         new MutationObserver(check).observe(document.body, { subtree: true, childList: true, characterData: true });
         // Text put in as the panel's entrance starts can read as not shown (innerText leaves it
         // out) until a frame of the entrance is drawn, which no mutation tells: look at frames too.
         const frame = () => {
           check();
           if (window.__gen.seen.length < lines.length) requestAnimationFrame(frame);
         };
         requestAnimationFrame(frame);
         done(true);
       });`,
    [LINES],
  );
  // The main window hears the host's event too and has nothing else to do at that moment, so
  // it tells when the event reached the pages; the floater's own listeners run the Generate.
  await app.switchTo(main);
  await app.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__HOST__.event.listen('floater-generate', () => { if (!window.__genEvent) window.__genEvent = Date.now(); }).then(() => done(true));`,
  );
  await app.switchTo(floater);
  await sleep(1000);
  const backendLog = async () => (await (await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/log`)).json()).entries ?? [];
  // Alt+C from a tool started beforehand, which reports when the C key-down reached the server.
  const tool = spawn(join(repo, 'build', 'bench', 'xkey_at'), [], {
    env: { ...process.env, DISPLAY: currentDisplay() },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const toolLines = createInterface({ input: tool.stdout })[Symbol.asyncIterator]();
  if ((await toolLines.next()).value !== 'ready') throw new Error('xkey_at did not start');
  tool.stdin.write('\n');
  const tKey = Number((await toolLines.next()).value);
  tool.stdin.end();

  const gen = await waitFor(async () => {
    const g = await app.exec('return window.__gen');
    return g.seen.length === LINES.length ? g : null;
  }, { timeout: 30000, what: 'all lines' }).catch(async (e) => {
    const g = await app.exec('return window.__gen');
    const text = await app.exec('return document.body.innerText');
    throw new Error(`${e.message}: ${JSON.stringify(g).slice(0, 200)} ${text.slice(0, 300)}`);
  });
  await app.switchTo(main);
  const eventAt = await app.exec('return window.__genEvent');
  await app.switchTo(floater);
  const saved = await waitFor(async () => (await backendLog()).find((e) => e.method === 'PUT' && /\/api\/v2\/reports\/\d+$/.test(e.path)),
    { timeout: 10000, step: 10, what: 'the save' }).catch(() => null);
  const request = (await backendLog()).find((e) => e.method === 'POST' && e.path.endsWith('/generate-report-stream'));
  const gaps = gen.seen.slice(1).map((t, i) => t - gen.seen[i]);
  const worst = Math.max(...gaps.map((g) => Math.abs(g - 55)));
  const mean = gaps.reduce((a, b) => a + b, 0) / gaps.length;
  const ms = (v) => `${Math.round(v)} ms`;
  console.log('From Alt+C (C key-down at the X server) to the first revealed line, 40-line report at full speed:');
  console.log(`  key to the pages' event (X, hook thread, host event, page)        ${ms(eventAt - tKey)}`);
  console.log(`  event to the stream request (dictation stopped, report mode, panel) ${ms(request.time - eventAt)}`);
  const call = gen.calls.stream_sse_request;
  if (call) {
    console.log(`    of which event to the page's host call of the stream              ${ms(call - eventAt)}`);
    console.log(`    and the host call to the request at the stand-in                  ${ms(request.time - call)}`);
  }
  if (gen.calls.set_floater_report_mode) {
    console.log(`    (the page asked for report mode at                                 ${ms(gen.calls.set_floater_report_mode - eventAt)})`);
  }
  console.log(`  request to "OBSERVATIONS:" shown (stand-in, relay, channel, render) ${ms(gen.heading - request.time)}`);
  console.log(`  "OBSERVATIONS:" to the first line (the reveal's fixed 55 ms step)  ${ms(gen.seen[0] - gen.heading)}`);
  console.log(`  total                                                          ${ms(gen.seen[0] - tKey)}`);
  // When the back-end's first part (the report's opening, its second event) left the stand-in:
  // FIRST_PART_MS after the request plus the stand-in's own time to answer.
  const firstPart = request.sent[1] - tKey;
  console.log(`  request to the first part leaving the back-end stand-in          ${ms(firstPart - (request.time - tKey))}`);
  console.log(`  the first part leaving it to "OBSERVATIONS:" shown (relay, render) ${ms(gen.heading - tKey - firstPart)}`);
  console.log(`  Alt+C to the back-end's first part ${ms(firstPart)}; goal for the first line 1.2 x that + 55 ms = ${ms(1.2 * firstPart + 55)}`);
  console.log(`line cadence: mean ${mean.toFixed(1)} ms, worst deviation from 55 ms ${worst.toFixed(1)} ms over ${gaps.length} gaps`);
  console.log(saved ? `saved (PUT at the stand-in) ${ms(saved.time - gen.seen.at(-1))} after the last line, ${ms(saved.time - tKey)} after Alt+C`
    : 'no save seen within 10 s');
  if (!saved) process.exitCode = 1;

  // The floor: the same panel and stream in a bare window, from the stream's first part (as
  // written) to the first line, beside the floater's from the first part leaving the stand-in.
  const snapshot = await app.exec(PANEL_SNAPSHOT);
  await stopApp(app);
  stopped = true;
  const rounds = await measurePanelFloor(snapshot, {
    events: events.map((e) => JSON.parse(JSON.stringify(e).replaceAll('$REPORT_ID', '1'))),
    shell,
    line: LINES[0],
    firstPartAfter: Math.max(0, request.sent[1] - (gen.calls.set_floater_report_mode ?? request.time)),
    rounds: Number(process.env.FLOOR_ROUNDS || 5),
    composite: process.env.FLOOR_COMPOSITE === '1',
    entrance: process.env.FLOOR_ENTRANCE !== '0',
  });
  const after = rounds.map((r) => r.line - r.firstPart).sort((a, b) => a - b);
  const median = after[after.length >> 1];
  const ours = gen.seen[0] - tKey - firstPart;
  console.log('the floor, a bare window going to the monitor\'s size with the same panel and entrance, fed by its own fetch():');
  for (const r of rounds) {
    console.log(`  round ${r.round + 1}: request (and window change) to first part written ${ms(r.firstPart - r.start)}, first part to "OBSERVATIONS:" ${ms(r.heading - r.firstPart)}, to the first line ${ms(r.line - r.firstPart)}`);
  }
  console.log(`first part to the first line: quorel ${ms(ours)}, floor median ${ms(median)} (${(ours / median).toFixed(2)}x); the goal leaves ${ms(0.2 * firstPart + 55)} after the first part`);
} finally {
  if (!stopped) await stopApp(app);
  await standins.stop();
}
