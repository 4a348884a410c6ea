// From Alt+C to the first revealed line and to the saved report, in the real executable, with
// the back-end stand-in streaming a 40-line report at full speed. The reveal cadence is fixed
// at 55 ms; prints what the host and page add to the first line and how closely lines keep it.
// The first Alt+C is cold (the floater's first report panel); the later ones are warm, each from
// the collapsed pill after the last report was minimised. Then the floor, the same panel and
// stream in a bare WebKitGTK window (bench/startup/panel_floor.mjs), cold and warm in the same
// way, and each figure beside its floor. Runs under a compositing manager (xcompmgr), so the
// floater's window is not cut to its page and no shape snapshots are taken, and a window manager
// (openbox), as a desktop has: without one, GTK looks for the window manager at every frame and
// waits for the X server's answer, which held the host's main loop, and with it the stream's
// relay, 10-20 ms in every frame of the report-mode window (the floor's own fetch() never waits
// for its main loop).
// Usage: [FIRST_PART_MS=n] [ROUNDS=n] node bench/startup/generation.mjs   (needs a build; starts
// Xvfb when no DISPLAY; FIRST_PART_MS makes the stand-in take that long for the report's first
// part; ROUNDS=n Alt+C rounds and floor rounds, one cold and the rest warm (5); XCOMPMGR=0 runs
// without the compositing manager, OPENBOX=0 without the window manager; GEN_TRACE=1 prints, per
// Alt+C, what the floater's page did from the key to the first line (its host batches, the
// panel's mount, frames, and the turns of its task loop that were held up); the floor is
// composited as the floater is, FLOOR_ONE_PIECE=1 paints it in one piece instead when there is no
// GPU; FLOOR_ENTRANCE=0 shows its panel without the entrance, FLOOR_SKELETONS=0 without the
// loading skeletons)
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { currentDisplay, ensureDisplay, launchDefaultStandins, repo, sleep, startApp, startOpenbox, stopApp, waitFor } from '../../tests/e2e/harness.mjs';
import { dictateInFloater, scriptReportStream } from './floater_session.mjs';
import { PANEL_SNAPSHOT, measurePanelFloor } from './panel_floor.mjs';

const FIRST_PART_MS = Number(process.env.FIRST_PART_MS || 0);
const TRACE = process.env.GEN_TRACE === '1';
const ROUNDS = Math.max(2, Number(process.env.ROUNDS || 5));
const LINES = Array.from({ length: 40 }, (_, i) => `Finding number ${i + 1} is unremarkable.`);
const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');
const ms = (v) => `${Math.round(v)} ms`;
const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// From the first part leaving the server to the first line: to the page holding the first
// observation line, to the heading in its DOM, to the line; and the frames the page drew meanwhile.
function parts({ firstPart, batch, heading, line, frames }) {
  const drawn = frames.filter((t) => t >= firstPart && t <= line);
  const gaps = drawn.slice(1).map((t, i) => t - drawn[i]);
  return {
    toPage: batch - firstPart,
    toHeading: heading - batch,
    toLine: line - heading,
    frames: drawn.length,
    longestFrame: gaps.length ? Math.max(...gaps) : line - firstPart,
  };
}
const partsText = (p) =>
  `to the page ${ms(p.toPage)}, to the heading ${ms(p.toHeading)}, to the line ${ms(p.toLine)}; ${p.frames} frames, longest ${ms(p.longestFrame)}`;

console.log(`load average at start: ${load()}`);
await ensureDisplay();
const compositor = process.env.XCOMPMGR === '0' ? null : spawn('xcompmgr', [], { env: { ...process.env, DISPLAY: currentDisplay() }, stdio: 'ignore' });
if (compositor) await sleep(500);
const windowManager = process.env.OPENBOX === '0' ? null : await startOpenbox();
// Other runs on this machine may hold the stand-ins' ports for a while.
const standins = await launchDefaultStandins({ timeout: 60 * 60000 });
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
  const backendLog = async () => (await (await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/log`)).json()).entries ?? [];

  // The main window hears the host's event too and has nothing else to do at that moment, so
  // it tells when the event reached the pages; the floater's own listeners run the Generate.
  await app.switchTo(main);
  await app.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__HOST__.event.listen('floater-generate', () => { if (!window.__genEvent) window.__genEvent = Date.now(); }).then(() => done(true));`,
  );
  await app.switchTo(floater);

  // One Alt+C, from the key at the X server to all 40 lines shown and the report saved.
  async function altC() {
    // A back-end that takes FIRST_PART_MS to write the report's first part (0: at once).
    await scriptReportStream(standins, [events[0], ...(FIRST_PART_MS > 0 ? [{ $pause: FIRST_PART_MS }] : []), ...events.slice(1)]);
    const logged = (await backendLog()).length;
    await app.switchTo(main);
    await app.exec('window.__genEvent = 0');
    await app.switchTo(floater);
    // The floater records (on the wall clock, shared with this process and the stand-ins) when
    // "OBSERVATIONS:" showed and when each line showed.
    await app.execAsync(
      `const done = arguments[arguments.length - 1];
       const lines = arguments[0];
       window.__gen = { heading: 0, seen: [], calls: {}, batch: 0, frames: [], trace: [] };
       const trace = (...e) => window.__gen.trace.length < 400 && window.__gen.trace.push([Date.now(), ...e]);
       // When the page hands its host calls over (the page library serialises each one first).
       if (!window.__genHooked) {
         window.__genHooked = true;
         const stringify = JSON.stringify;
         JSON.stringify = function (value, ...rest) {
           if (value && typeof value.cmd === 'string' && typeof value.key === 'string' && !window.__gen.calls[value.cmd]) {
             window.__gen.calls[value.cmd] = Date.now();
           }
           return stringify.call(this, value, ...rest);
         };
         // When the host's batch holding the first observation line reached the page.
         const parse = JSON.parse;
         JSON.parse = function (text, ...rest) {
           if (!window.__gen.batch && typeof text === 'string' && text.includes('observation_line')) window.__gen.batch = Date.now();
           if (window.__genTrace && typeof text === 'string') {
             const t0 = performance.now();
             const v = parse.call(this, text, ...rest);
             window.__genTrace('parse', text.length, text.slice(0, 70), Math.round(performance.now() - t0));
             return v;
           }
           return parse.call(this, text, ...rest);
         };
       }
       if (arguments[1]) {
         window.__genTrace = trace;
         window.__gen.visibility = document.visibilityState;
         // Turns of the page's task loop: a gap is a task, a layout or a frame holding it.
         if (!window.__genTurns) {
           window.__genTurns = true;
           const port = new MessageChannel();
           let last = performance.now();
           port.port1.onmessage = () => {
             const now = performance.now();
             if (now - last > 4) window.__genTrace('busy', Math.round(now - last));
             last = now;
             port.port2.postMessage(0);
           };
           port.port2.postMessage(0);
         }
       }
       Promise.resolve().then(() => {
         let mounted = false;
         const check = () => {
           if (!mounted && document.querySelector('.report-mode-container')) {
             mounted = true;
             trace('panel mounted');
           }
           const text = document.body.innerText;
           if (!window.__gen.heading && text.includes('OBSERVATIONS:')) {
             window.__gen.heading = Date.now();
             trace('heading');
           }
           while (window.__gen.seen.length < lines.length && text.includes(lines[window.__gen.seen.length])) {
             window.__gen.seen.push(Date.now());
           }
           if (window.__gen.seen.length === lines.length) watch.disconnect();
         };
         const watch = new MutationObserver(check);
         watch.observe(document.body, { subtree: true, childList: true, characterData: true });
         // Text put in as the panel's entrance starts can read as not shown (innerText leaves it
         // out) until a frame of the entrance is drawn, which no mutation tells: look at frames too.
         const frame = () => {
           window.__gen.frames.push(Date.now());
           if (window.__gen.seen.length === 0) trace('frame');
           check();
           if (window.__gen.seen.length < lines.length) requestAnimationFrame(frame);
         };
         requestAnimationFrame(frame);
         done(true);
       });`,
      [LINES, TRACE],
    );
    await sleep(1000);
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
    const fresh = async () => (await backendLog()).slice(logged);
    const saved = await waitFor(async () => (await fresh()).find((e) => e.method === 'PUT' && /\/api\/v2\/reports\/\d+$/.test(e.path)),
      { timeout: 10000, step: 10, what: 'the save' }).catch(() => null);
    const request = (await fresh()).find((e) => e.method === 'POST' && e.path.endsWith('/generate-report-stream'));
    // When the back-end's first part (the report's opening, its second event) left the stand-in:
    // FIRST_PART_MS after the request plus the stand-in's own time to answer.
    const firstPart = request.sent[1];
    if (TRACE) {
      const zero = firstPart;
      const before = gen.frames.filter((t) => t >= tKey - 800 && t < tKey).length;
      console.log(`the page's frames in the 800 ms before Alt+C: ${before}; its visibility ${gen.visibility}`);
      console.log(`trace from the first part leaving the stand-in (Alt+C at ${ms(tKey - zero)}, report mode asked at ${ms((gen.calls.set_floater_report_mode ?? 0) - zero)}):`);
      for (const [t, ...e] of gen.trace) if (t >= tKey && t <= gen.seen[0]) console.log(`  ${String(t - zero).padStart(5)} ${e.join(' ')}`);
    }
    return {
      tKey, eventAt, gen, request, saved, firstPart,
      parts: parts({ firstPart, batch: gen.batch, heading: gen.heading, line: gen.seen[0], frames: gen.frames }),
      // What the floor compares: from the first part leaving the stand-in to the first line.
      after: gen.seen[0] - firstPart,
      // How long after the page asked for report mode the first part left, for the floor to do the same.
      firstPartAfter: Math.max(0, firstPart - (gen.calls.set_floater_report_mode ?? request.time)),
    };
  }

  async function minimise() {
    await app.exec("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    await waitFor(async () => (await app.rect()).width < 1000, { what: 'the collapsed pill' });
    await sleep(1500);
  }

  const cold = await altC();
  const { tKey, eventAt, gen, request, saved } = cold;
  const gaps = gen.seen.slice(1).map((t, i) => t - gen.seen[i]);
  const worst = Math.max(...gaps.map((g) => Math.abs(g - 55)));
  const mean = gaps.reduce((a, b) => a + b, 0) / gaps.length;
  console.log('The first (cold) Alt+C, from the C key-down at the X server to the first revealed line, 40-line report at full speed:');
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
  console.log(`  request to the first part leaving the back-end stand-in          ${ms(cold.firstPart - request.time)}`);
  console.log(`  the first part leaving it to "OBSERVATIONS:" shown (relay, render) ${ms(gen.heading - cold.firstPart)}`);
  console.log(`  Alt+C to the back-end's first part ${ms(cold.firstPart - tKey)}; goal for the first line 1.2 x that + 55 ms = ${ms(1.2 * (cold.firstPart - tKey) + 55)}`);
  console.log(`  first part to the first line ${ms(cold.after)}: ${partsText(cold.parts)}`);
  console.log(`line cadence: mean ${mean.toFixed(1)} ms, worst deviation from 55 ms ${worst.toFixed(1)} ms over ${gaps.length} gaps`);
  console.log(saved ? `saved (PUT at the stand-in) ${ms(saved.time - gen.seen.at(-1))} after the last line, ${ms(saved.time - tKey)} after Alt+C`
    : 'no save seen within 10 s');
  if (!saved) process.exitCode = 1;

  // The floor takes the panel as the floater drew it.
  const snapshot = await app.exec(PANEL_SNAPSHOT);
  const warm = [];
  for (let i = 1; i < ROUNDS; i += 1) {
    await minimise();
    const r = await altC();
    if (!r.saved) process.exitCode = 1;
    console.log(`warm Alt+C ${i}: Alt+C to the first line ${ms(r.gen.seen[0] - r.tKey)}; first part to the first line ${ms(r.after)}: ${partsText(r.parts)}`);
    warm.push(r);
  }
  await stopApp(app);
  stopped = true;

  // The floor: the same panel and stream in a bare window, from the stream's first part (as
  // written) to the first line, its first round cold and the rest warm, each first part written
  // as long after the window change as for the floater's round of the same kind.
  const floorSkeletons = process.env.FLOOR_SKELETONS !== '0';
  const rounds = await measurePanelFloor(snapshot, {
    events: events.map((e) => JSON.parse(JSON.stringify(e).replaceAll('$REPORT_ID', '1'))),
    shell,
    line: LINES[0],
    firstPartAfter: [cold, ...warm].map((r) => r.firstPartAfter),
    rounds: ROUNDS,
    onePiece: process.env.FLOOR_ONE_PIECE === '1',
    entrance: process.env.FLOOR_ENTRANCE !== '0',
    skeletons: floorSkeletons,
  });
  console.log(`the floor, a bare window going to the monitor's size with the same panel, entrance${floorSkeletons ? ' and loading skeletons' : ''}, fed by its own fetch(), ${process.env.FLOOR_ONE_PIECE === '1' ? 'painted in one piece' : 'composited as the floater is'}:`);
  for (const r of rounds) {
    r.parts = parts(r);
    console.log(`  round ${r.round + 1}${r.round === 0 ? ' (cold)' : ''}: request (and window change) to first part written ${ms(r.firstPart - r.start)}; first part to the first line ${ms(r.line - r.firstPart)}: ${partsText(r.parts)}`);
  }
  const floorCold = rounds[0].line - rounds[0].firstPart;
  const floorWarm = median(rounds.slice(1).map((r) => r.line - r.firstPart));
  const oursWarm = median(warm.map((r) => r.after));
  const screen = `${compositor ? 'xcompmgr' : 'no compositing manager'}, ${windowManager ? 'openbox' : 'no window manager'}`;
  console.log(`first part to the first line (${screen}): cold quorel ${ms(cold.after)}, floor ${ms(floorCold)} (${(cold.after / floorCold).toFixed(2)}x); ` +
    `warm medians quorel ${ms(oursWarm)}, floor ${ms(floorWarm)} (${(oursWarm / floorWarm).toFixed(2)}x) over ${warm.length} rounds; goal 1.15x`);
  const warmParts = (list) => Object.fromEntries(Object.keys(list[0]).map((k) => [k, median(list.map((p) => p[k]))]));
  console.log(`  cold, quorel: ${partsText(cold.parts)}`);
  console.log(`  cold, floor:  ${partsText(rounds[0].parts)}`);
  console.log(`  warm medians, quorel: ${partsText(warmParts(warm.map((r) => r.parts)))}`);
  console.log(`  warm medians, floor:  ${partsText(warmParts(rounds.slice(1).map((r) => r.parts)))}`);
  console.log(`load average at the end: ${load()}`);
} finally {
  if (!stopped) await stopApp(app);
  await standins.stop();
  windowManager?.kill();
  compositor?.kill();
}
