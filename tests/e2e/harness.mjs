// Starts the real quorel executable under WebKitWebDriver (and Xvfb when no display is set)
// and drives it over the WebDriver protocol with fetch.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import net from 'node:net';
import { launchStandins } from '../../standin/launch.mjs';

export const repo = resolve(new URL('../..', import.meta.url).pathname);
export const binary = process.env.QUOREL_BINARY || join(repo, 'build', 'quorel');

export function freePort() {
  return new Promise((ok, fail) => {
    const s = net.createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

async function waitFor(check, { timeout = 15000, step = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, step));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}
export { waitFor };
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let display = process.env.DISPLAY;
let xvfb;
export async function ensureDisplay() {
  if (display) return display;
  for (let n = 90 + Math.floor(Math.random() * 400); ; n += 1) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    // No auto-repeat: a key xdotool holds a little long on a busy machine must not repeat.
    xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset', '-ardelay', '60000'], {
      stdio: 'ignore',
    });
    display = `:${n}`;
    // The display lives as long as the test file, and never keeps it from ending.
    xvfb.unref();
    process.once('exit', () => xvfb.kill());
    await waitFor(() => existsSync(`/tmp/.X11-unix/X${n}`), { what: 'Xvfb' });
    return display;
  }
}

export const currentDisplay = () => display;

/** A window manager (openbox) on the current display, once it has put up its check window. */
export async function startOpenbox(args = []) {
  const env = { ...process.env, DISPLAY: currentDisplay() };
  const wm = spawn('openbox', args, { env, stdio: 'ignore' });
  await waitFor(() => /window id/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env }).toString()), { what: 'openbox' });
  return wm;
}

// The stand-ins on the ports the build's local configuration names (the app reaches nothing
// else). Files that need them run one after another: a second one waits for the ports.
export async function launchDefaultStandins({ timeout = 240000 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await launchStandins({});
    } catch (e) {
      if (e?.code !== 'EADDRINUSE' || Date.now() > end) throw e;
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

// Sends keys with xdotool to the test display ("alt", "shift+x", "F9").
export function xkey(...keys) {
  return xkeys(keys);
}

// Keys from one xdotool run, `delayMs` apart, so the gap does not depend on starting a process.
export function xkeys(keys, delayMs = 12) {
  return new Promise((ok, fail) => {
    const c = spawn('xdotool', ['key', '--clearmodifiers', '--delay', String(delayMs), ...keys], {
      env: { ...process.env, DISPLAY: display },
      stdio: 'ignore',
    });
    c.once('exit', (code) => (code === 0 ? ok() : fail(new Error(`xdotool ${keys}: ${code}`))));
  });
}

class Session {
  constructor(base, id, driver, dataDir, output) {
    Object.assign(this, { base, id, driver, dataDir, output });
  }

  async cmd(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // Runs an async function body in the page: `done(value)` is the last argument.
  execAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }
  exec(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  title() {
    return this.cmd('GET', '/title');
  }
  url() {
    return this.cmd('GET', '/url');
  }
  handles() {
    return this.cmd('GET', '/window/handles');
  }
  switchTo(handle) {
    return this.cmd('POST', '/window', { handle });
  }
  rect() {
    return this.cmd('GET', '/window/rect');
  }
  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }

  async find(css, using = 'css selector') {
    const r = await this.cmd('POST', '/element', { using, value: css });
    return Object.values(r)[0];
  }
  // A click that WebDriver finds intercepted is tried again for a while: a floater element can sit
  // under the window's entrance animation for its first frames.
  async click(element, { timeout = 3000 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      try {
        return await this.cmd('POST', `/element/${element}/click`, {});
      } catch (e) {
        if (!/element click intercepted/.test(e.message) || Date.now() > end) throw e;
        await sleep(50);
      }
    }
  }
  type(element, text) {
    return this.cmd('POST', `/element/${element}/value`, { text });
  }

  // Calls a host command from the page and answers {ok, value} or {ok: false, error}.
  invoke(cmd, args = {}) {
    return this.execAsync(
      `const done = arguments[arguments.length - 1];
       window.__HOST__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      [cmd, args],
    );
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE', signal: AbortSignal.timeout(20000) });
    } catch {
      /* the driver may already be gone */
    }
    this.driver.kill();
    // The next start on the same data folder must not meet this instance still running.
    const left = () => appProcesses(this.dataDir);
    const until = Date.now() + 10000;
    while (left().length > 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
    for (const pid of left()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        /* gone meanwhile */
      }
    }
  }
}

// Processes of the executable started on `dataDir` (the driver's child outlives a killed driver).
function appProcesses(dataDir) {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const argv = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      const i = argv.indexOf('--data-dir');
      if (i >= 0 && argv[i + 1] === dataDir && argv.includes('--automation')) pids.push(Number(name));
    } catch {
      /* gone meanwhile */
    }
  }
  return pids;
}

// Starts WebKitWebDriver and a session on the real executable. `args` go to quorel.
// `program` replaces the executable the driver starts (a wrapper that sets the app's own
// environment, for instance).
export async function startApp({ args = [], dataDir, env = {}, program = binary } = {}) {
  await ensureDisplay();
  const port = await freePort();
  const dir = dataDir || mkdtempSync(join(tmpdir(), 'quorel-e2e-'));
  const output = { stdout: '', stderr: '' };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driver.stdout.on('data', (d) => (output.stdout += d));
  driver.stderr.on('data', (d) => (output.stderr += d));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { what: 'WebKitWebDriver' });
  const res = await fetch(`${base}/session`, {
    signal: AbortSignal.timeout(90000),
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': {
            binary: program,
            args: ['--automation', '--data-dir', dir, ...args],
          },
        },
      },
    }),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`session: ${JSON.stringify(json.value)}\n${output.stderr}`);
  const session = new Session(base, json.value.sessionId, driver, dir, output);
  session.cleanupDir = !dataDir;
  return session;
}

// The floater's window handle, once the host has opened it beside the main window.
export function floaterWindow(session, mainHandle) {
  return waitFor(async () => (await session.handles()).find((h) => h !== mainHandle), { what: 'the floater window' });
}

// Signs the radiologist in and switches to the floater once its page listens for the host's taps.
export async function radiologistFloater(session) {
  const [mainHandle] = await session.handles();
  await signIn(session, 'radiologist@quorel.test', 'radiologist-pass');
  await session.switchTo(await floaterWindow(session, mainHandle));
  await waitFor(async () => /Ready/.test(await session.exec('return document.body.innerText')), { what: 'the floater page' });
  await sleep(500);
}

// Switches the session to the floater just opened and waits for its collapsed size.
export async function switchToCollapsedFloater(session, mainHandle) {
  const floater = await waitFor(async () => (await session.handles()).find((h) => h !== mainHandle));
  await session.switchTo(floater);
  await waitFor(async () => (await session.rect()).width === 330, { what: 'the collapsed floater' });
  return floater;
}

// Paints a pill of one known colour over the floater's page where its pill sits, clear corners
// around it, so a screen capture can tell the pill from what shows through.
/** The floater's dictation box, the collapsed pill clicked until it opens: a click that lands while the pill still settles opens nothing. */
export const openDictationBox = (session) =>
  waitFor(async () => {
    const bubble = await session.find('.quor-bubble-body').catch(() => null);
    if (bubble) return bubble;
    const pill = await session.find('.collapsed-pill').catch(() => null);
    if (pill) await session.click(pill).catch(() => {});
    await sleep(700);
    return null;
  }, { what: 'the dictation box' });

export const paintProbePill = (session, colour) =>
  session.exec(`const p = document.createElement('div');
    p.style.cssText = 'position:fixed;left:20px;top:14px;width:290px;height:100px;border-radius:50px;background:${colour};z-index:2147483647';
    document.body.appendChild(p);`);

// Signs the main window in through the sign-in form (the stand-ins must be on their default
// ports, where the embedded build points) and goes on to the workspace. The computer is set up as
// one whose onboarding journey is done (tests/e2e/onboarding.test.mjs walks the journey itself).
export async function signIn(session, email, password, { landing = '/' } = {}) {
  await waitFor(async () => /\/(onboarding|auth)$/.test(await session.url()), { what: 'the entry route' });
  await sleep(1500); // let start-up finish its session checks before moving
  await session.exec(`localStorage.setItem('quor_has_account', 'true');
    localStorage.setItem('app-storage', JSON.stringify({ state: { theme: 'dark', sidebarCollapsed: false, onboardingCompleted: true }, version: 0 }));
    location.href = '/auth'`);
  await waitFor(() => session.find('#login-email'), { what: 'the sign-in form' });
  await sleep(1500);
  await session.type(await session.find('#login-email'), email);
  await session.type(await session.find('#login-password'), password);
  await session.click(await session.find('button[type=submit]'));
  await waitFor(async () => !(await session.url()).endsWith('/auth'), { what: 'leaving /auth' });
  await waitFor(async () => new URL(await session.url()).pathname === landing, { timeout: 20000, what: `the landing page ${landing}` });
}

export async function stopApp(session) {
  await session.close();
  if (session.cleanupDir) rmSync(session.dataDir, { recursive: true, force: true });
}

// The executable's environment for dictation without a microphone: media allowed, capture mocked.
/** The screen as the X server shows it: the root window's RGB bytes, 1920 pixels a row. */
export function screenRgb() {
  return execFileSync('import', ['-window', 'root', '-depth', '8', 'rgb:-'], {
    env: { ...process.env, DISPLAY: currentDisplay() },
    maxBuffer: 64 * 1024 * 1024,
  });
}

/** The screen's RGB rows of a rectangle, as the X server shows them. */
export function screenRows({ x, y, w, h }) {
  const raw = screenRgb();
  const rows = [];
  for (let j = y; j < y + h; j++) rows.push(raw.subarray((j * 1920 + x) * 3, (j * 1920 + x + w) * 3));
  return rows;
}

/** How many pixels of two captures of one rectangle differ by more than `tolerance` in a channel. */
export function differingPixels(a, b, tolerance = 24) {
  let n = 0;
  for (let j = 0; j < a.length; j++) {
    for (let i = 0; i < a[j].length; i += 3) {
      if (Math.max(Math.abs(a[j][i] - b[j][i]), Math.abs(a[j][i + 1] - b[j][i + 1]), Math.abs(a[j][i + 2] - b[j][i + 2])) > tolerance) n += 1;
    }
  }
  return n;
}

export const BACKDROP = [0, 200, 0];

/** Covers the screen with the signed-in main window in one colour, BACKDROP, behind the floater. */
export async function coverWithBackdrop(session) {
  await session.cmd('POST', '/window/rect', { x: 0, y: 0, width: 1920, height: 1080 });
  await session.exec(`const d = document.createElement('div');
    d.style.cssText = 'position:fixed;inset:0;background:rgb(${BACKDROP});z-index:2147483647';
    document.body.appendChild(d);`);
}

/**
 * A signed-in app whose main window covers the screen in one colour (BACKDROP) behind the
 * floater, which then holds a generated report in report mode; answers the floater's handle,
 * switched to.
 */
export async function reportOverBackdrop(session) {
  const [mainHandle] = await session.handles();
  await signIn(session, 'radiologist@quorel.test', 'radiologist-pass');
  await coverWithBackdrop(session);
  const floater = await floaterWindow(session, mainHandle);
  await session.switchTo(floater);
  await session.click(await waitFor(() => session.find('.collapsed-pill'), { timeout: 20000, what: 'the pill' }));
  await session.type(await waitFor(() => session.find('.quor-bubble-body'), { what: 'the dictation box' }), '45 year old male. CT brain plain. Headache. No acute bleed.');
  await session.click(await waitFor(() => session.find("button[title='Generate report']:not([disabled])"), { what: 'Generate' }));
  await waitFor(async () => /IMPRESSION/i.test(await session.exec('return document.body.innerText')), { timeout: 30000, what: 'the report' });
  return floater;
}

export const MOCK_CAPTURE = { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' };

// The stand-ins on their default ports and the executable against them (`env` goes to it), with
// its main window's handle. stopAppAndStandins stops what it started.
export async function startAppWithStandins({ env = {} } = {}) {
  const standins = await launchDefaultStandins();
  let app;
  try {
    app = await startApp({ env });
    const [mainHandle] = await app.handles();
    return { standins, app, mainHandle };
  } catch (e) {
    await stopAppAndStandins({ app, standins });
    throw e;
  }
}

export async function stopAppAndStandins({ app, standins }) {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
}

// The window's rect once it has the size wanted and stays put for a moment.
async function settledRect(session, want) {
  return waitFor(async () => {
    const a = await session.rect();
    if (a.width !== want.width || a.height !== want.height) return null;
    await sleep(200);
    const b = await session.rect();
    return JSON.stringify(a) === JSON.stringify(b) ? b : null;
  }, { what: `a window of ${want.width} x ${want.height}` }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await session.rect())}`);
  });
}

// Window rules back to back in the floater's page, as the floaters run them (each awaited, no
// wait between them): the second must read the geometry the first asked for, whether or not
// the window has taken it yet. Ten rounds of minimise to the pill from report mode and of expand
// with a fitted height, on a 1920 x 1080 monitor.
export async function checkBackToBackRules(session, rounds = 10) {
  const run = (calls) =>
    session.execAsync(
      `const done = arguments[arguments.length - 1];
       (async () => { for (const [cmd, args] of arguments[0]) await window.__HOST__.invoke(cmd, args); })().then(
         () => done(true), (e) => done(String(e)));`,
      [calls],
    );
  const must = async (calls) => {
    const r = await run(calls);
    if (r !== true) throw new Error(`${JSON.stringify(calls)}: ${r}`);
  };
  await must([['open_floater_window', { expand: false }], ['toggle_floater', { expanded: false }]]);
  await settledRect(session, { width: 330, height: 128 });
  const seen = [];
  for (let round = 0; round < rounds; round++) {
    await must([['set_floater_report_mode', { enabled: true }]]);
    await settledRect(session, { width: 1920, height: 1080 });
    await must([['set_floater_report_mode', { enabled: false }], ['toggle_floater', { expanded: false }]]);
    const pill = await settledRect(session, { width: 330, height: 128 });
    await must([['toggle_floater', { expanded: true }], ['resize_floater_to_content', { height: 300 }]]);
    const fitted = await settledRect(session, { width: 560, height: 300 });
    seen.push({ pill, fitted });
    await must([['toggle_floater', { expanded: false }]]);
    await settledRect(session, { width: 330, height: 128 });
  }
  const want = { pill: { x: 795, y: 882, width: 330, height: 128 }, fitted: { x: 680, y: 710, width: 560, height: 300 } };
  for (const s of seen) {
    if (JSON.stringify(s) !== JSON.stringify(want)) throw new Error(`rounds seen: ${JSON.stringify(seen)}`);
  }
}

// Another program takes the X clipboard and offers `content` (UTF-8 bytes) as `target` only, as
// long as the returned process runs.
export async function offerClipboard(content, target) {
  const env = { ...process.env, DISPLAY: display };
  const owner = spawn('xclip', ['-selection', 'clipboard', '-i', '-t', target], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  await new Promise((ok, fail) => {
    owner.once('error', fail);
    owner.stdin.end(Buffer.from(content, 'utf8'), ok);
  });
  await waitFor(() => execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { env, encoding: 'utf8' }).includes(target), {
    what: `the clipboard offering ${target}`,
  });
  return owner;
}
