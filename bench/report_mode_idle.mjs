// The floater at rest, in the real executable under Xvfb against the stand-ins on their default
// ports: CPU of the host and its WebKit processes (per cent of one core) while a generated
// report stands in report mode and while the floater is collapsed, first with no compositing
// manager (the window cut to what its page paints), then with xcompmgr running, in one run.
// Also checks that the screen shows the main window behind it, not black, around the panel.
//   node bench/report_mode_idle.mjs [seconds]
import { spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { appPid, cpuPercent } from './startup/process_cpu.mjs';
import { currentDisplay, launchDefaultStandins, reportOverBackdrop, screenRgb, sleep, startApp, stopApp, waitFor } from '../tests/e2e/harness.mjs';

const seconds = Number(process.argv[2] ?? 10);
const settleMs = 3000;
const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');
const xenv = () => ({ ...process.env, DISPLAY: currentDisplay() });

// Share of the screen that is pure black: what an uncomposited see-through pixel turns into.
function blackShare() {
  const raw = screenRgb();
  let black = 0, n = 0;
  for (let o = 0; o < raw.length; o += 3 * 7) {
    if (raw[o] < 4 && raw[o + 1] < 4 && raw[o + 2] < 4) black += 1;
    n += 1;
  }
  return black / n;
}

console.log(`load average at start: ${load()}`);
const standins = await launchDefaultStandins();
const app = await startApp();
let compositor;
try {
  const pid = await waitFor(() => appPid(app.dataDir), { what: 'the app process' });
  await reportOverBackdrop(app);
  const text = () => app.exec('return document.body.innerText');

  const rest = async (what) => {
    await sleep(settleMs);
    const cpu = await cpuPercent(pid, seconds);
    const black = blackShare();
    console.log(`${what}: ${cpu.toFixed(1)} % of a core; black ${(black * 100).toFixed(1)} % of the screen`);
    return cpu;
  };
  const collapse = async () => {
    await app.exec("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    await waitFor(async () => (await app.rect()).width < 500, { what: 'the pill' });
  };
  const reopen = async () => {
    await app.click(await waitFor(() => app.find("button[title='Maximize report']"), { what: 'Maximize report' }));
    await waitFor(async () => (await app.rect()).width === 1920, { what: 'report mode' });
  };

  const figures = {};
  figures.report = await rest('report mode, no compositing manager');
  await collapse();
  figures.collapsed = await rest('collapsed, no compositing manager');
  compositor = spawn('xcompmgr', [], { env: xenv(), stdio: 'ignore' });
  await sleep(1000);
  await reopen();
  figures.reportComposited = await rest('report mode, xcompmgr');
  await collapse();
  figures.collapsedComposited = await rest('collapsed, xcompmgr');
  console.log(
    `summary: report mode ${figures.report.toFixed(1)} % (composited ${figures.reportComposited.toFixed(1)} %), ` +
      `collapsed ${figures.collapsed.toFixed(1)} % (composited ${figures.collapsedComposited.toFixed(1)} %); goals under 5 % and 3 %`,
  );
  console.log(`load average at the end: ${load()}`);
} finally {
  compositor?.kill();
  await stopApp(app);
  await standins.stop();
}
