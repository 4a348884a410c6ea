// The floater at rest, in the real executable under Xvfb against the stand-ins on their default
// ports: CPU of the host and its WebKit processes (per cent of one core) while a generated
// report stands in report mode and while the floater is collapsed, first with no compositing
// manager (the window cut to what its page paints), then with xcompmgr running, in one run.
// Also checks that the screen shows the main window behind it, not black, around the panel.
//   node bench/report_mode_idle.mjs [seconds]
import { execFileSync, spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { appPid, cpuPercent } from './startup/process_cpu.mjs';
import { currentDisplay, floaterWindow, launchDefaultStandins, signIn, sleep, startApp, stopApp, waitFor } from '../tests/e2e/harness.mjs';

const seconds = Number(process.argv[2] ?? 10);
const settleMs = 3000;
const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');
const xenv = () => ({ ...process.env, DISPLAY: currentDisplay() });

// Share of the screen that is pure black: what an uncomposited see-through pixel turns into.
function blackShare() {
  const raw = execFileSync('import', ['-window', 'root', '-depth', '8', 'rgb:-'], { env: xenv(), maxBuffer: 64 * 1024 * 1024 });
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
  const [mainHandle] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  // The main window covers the screen in one colour behind the floater.
  await app.cmd('POST', '/window/rect', { x: 0, y: 0, width: 1920, height: 1080 });
  await app.exec(`const d = document.createElement('div');
    d.style.cssText = 'position:fixed;inset:0;background:rgb(0,200,0);z-index:2147483647';
    document.body.appendChild(d);`);
  await app.switchTo(await floaterWindow(app, mainHandle));
  const text = () => app.exec('return document.body.innerText');
  await app.click(await waitFor(() => app.find('.collapsed-pill'), { timeout: 20000, what: 'the pill' }));
  const box = await waitFor(() => app.find('.quor-bubble-body'), { what: 'the dictation box' });
  await app.type(box, '45 year old male. CT brain plain. Headache. No acute bleed.');
  await app.click(await waitFor(() => app.find("button[title='Generate report']:not([disabled])"), { what: 'Generate' }));
  await waitFor(async () => /IMPRESSION/i.test(await text()), { timeout: 30000, what: 'the report' });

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
