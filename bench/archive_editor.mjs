// The reports archive and the report editor with 1,000, 10,000 and 100,000 reports in the
// stand-in's store, in Chromium on the real app build:
//  - archive load: a click on "Reports" to 16 rows on screen (the frame after they are in the page);
//  - editor open: a click on a row of a 20 KB report with 5 versions to its last line on screen;
//  - a template switch streaming about 2,000 tokens a second: the frame intervals and each frame's
//    own work (from its animation-frame callback to the task after its paint).
// For the first two the page's own part is the time no stand-in request of the path was out, and
// the floor is the same markup put into the same page in one piece, to the frame after it.
// Prints medians and worst cases, and the machine's load average before and after.
//   node bench/archive_editor.mjs [rounds] [reports,reports,...]
import { loadavg } from 'node:os';
import { onboarded, setUpApp, signIn, waitPath } from '../tests/browser/fixtures/app/harness.mjs';
import { seedUsers } from '../standin/seed.mjs';
import { growArchive } from './archive_seed.mjs';

const rounds = Number(process.argv[2] ?? 20);
const sizes = (process.argv[3] ?? '1000,10000,100000').split(',').map(Number);
const radiologist = seedUsers.find((u) => u.role === 'radiologist');
const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');
console.log(`load average at start: ${load()}`);

// A 20 KB report: five sections of numbered finding lines.
function bigReport(tag) {
  const sections = ['HISTORY', 'TECHNIQUE', 'FINDINGS', 'IMPRESSION', 'ADVICE'];
  const out = ['CT ABDOMEN AND PELVIS', ''];
  let n = 0;
  while (out.join('\n').length < 20000) {
    const s = sections[Math.min(sections.length - 1, Math.floor(n / 40))];
    if (n % 40 === 0) out.push('', `${s}:`);
    out.push(`Finding ${n + 1} (${tag}): the segment is unremarkable with preserved enhancement and no focal lesion.`);
    n++;
  }
  out.push('Last line of the report.');
  return out.join('\n');
}

/** Total time, and the part of it with no request of `match` out (union of their spans). */
const PAGE_MEASURE = `(start, end, match) => {
  const spans = performance.getEntriesByType('resource').filter((e) => match.test(e.name) && e.startTime >= start).map((e) => [e.startTime, e.responseEnd]).sort((a, b) => a[0] - b[0]);
  let busy = 0, from = -1, to = -1;
  for (const [a, b] of spans) {
    if (a > to) { if (to > from) busy += to - from; from = a; to = b; } else to = Math.max(to, b);
  }
  if (to > from) busy += to - from;
  const before = spans.length ? spans[0][0] - start : 0;
  const after = spans.length ? end - Math.max(...spans.map((x) => x[1])) : 0;
  return { total: end - start, page: end - start - busy, standin: busy, before, after };
}`;

/** With PROFILE=1: the functions with the most self time while `run` runs in the page. */
async function profiled(page, label, run) {
  if (process.env.PROFILE !== '1') return run();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  const out = await run();
  const { profile } = await cdp.send('Profiler.stop');
  const dt = new Map();
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)));
  const self = new Map();
  for (const n of profile.nodes) {
    const f = n.callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (dt.get(n.id) ?? 0) / 1000);
  }
  console.log(`profile of ${label}:`);
  for (const [k, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`    ${ms.toFixed(1).padStart(7)} ms  ${k}`);
  await cdp.detach();
  return out;
}

/** The floor: the same markup put into the page in one piece, to the frame after it (ms). */
const FLOOR = `(selector) => new Promise((resolve) => {
  const html = document.querySelector(selector).outerHTML;
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:99;background:white';
  const start = performance.now();
  box.innerHTML = html;
  document.body.appendChild(box);
  requestAnimationFrame(() => setTimeout(() => { const ms = performance.now() - start; box.remove(); resolve(ms); }, 0));
})`;

const stat = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return `median ${v[Math.floor(v.length / 2)].toFixed(1)} ms, worst ${v.at(-1).toFixed(1)} ms`;
};

// In-process stand-ins serve their test routes (the archive's seed among them).
const env = await setUpApp();
try {
  const backend = env.standins.urls.backend;
  const token = await fetch(`${env.standins.urls.identity}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: radiologist.email, password: radiologist.password, returnSecureToken: true }),
  }).then(async (r) => (await r.json()).idToken);
  const api = (path, body) =>
    fetch(backend + path, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify(body) }).then((r) => r.json());
  const templates = await fetch(`${backend}/api/v2/templates`, { headers: { Authorization: `Bearer ${token}` } }).then((r) => r.json());
  /** The newest report, first row of the archive's first page: 20 KB in 5 versions. */
  const addBig = async () => {
    const id = (await api('/api/v2/reports', { title: 'CT Abdomen and Pelvis', transcript: 'ct abdomen and pelvis', restructure_report: bigReport('v1'), template_id: templates.templates[0].id })).report_id;
    for (let v = 2; v <= 5; v++) await api(`/api/v2/reports/${id}/versions`, { restructure_report: bigReport(`v${v}`) });
    return id;
  };

  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await signIn(page, radiologist);
  await waitPath(page, '/');
  await page.locator('[data-testid=recent-reports] tbody tr[data-report-id]').first().waitFor({ timeout: 30000 });

  let stored = 0;
  let big;
  for (const size of sizes) {
    stored = (await growArchive(backend, radiologist.uid, stored, size - 1)) + 1;
    big = await addBig();
    // ---- archive load ----
    const archive = [];
    for (let i = 0; i < rounds + 3; i++) {
      await page.getByRole('button', { name: 'Dashboard', exact: true }).click();
      await page.locator('[data-page=main-workspace][data-section=dashboard]').waitFor();
      const r = await profiled(page, `archive load ${i}`, () => page.evaluate(
        (measure) =>
          new Promise((resolve) => {
            const measureOf = eval(measure);
            const button = [...document.querySelectorAll('[data-testid=sidebar] button')].find((b) => b.getAttribute('aria-label') === 'Reports');
            const start = performance.now();
            button.click();
            const check = () => {
              if (document.querySelectorAll('[data-report-row]').length === 16)
                requestAnimationFrame(() => setTimeout(() => resolve(measureOf(start, performance.now(), /\/api\/v2\/reports\?/)), 0));
              else requestAnimationFrame(check);
            };
            requestAnimationFrame(check);
          }),
        PAGE_MEASURE,
      ));
      if (i >= 3) {
        r.floor = await page.evaluate((f) => eval(f)('[data-report-row]').then(() => eval(f)('table:has([data-report-row])')), FLOOR);
        archive.push(r);
      }
    }

    // ---- editor open ----
    const editor = [];
    for (let i = 0; i < rounds + 3; i++) {
      await page.locator(`[data-report-row="${big}"]`).waitFor();
      const r = await profiled(page, `editor open ${i}`, () => page.evaluate(
        ({ measure, id }) =>
          new Promise((resolve) => {
            const measureOf = eval(measure);
            const cell = document.querySelector(`[data-report-row="${id}"] td:nth-child(2)`);
            const start = performance.now();
            cell.click();
            const check = () => {
              const body = document.querySelector('[data-report-body]');
              if (body && body.textContent.includes('Last line of the report.') && document.querySelector('[data-current-version]')?.textContent === 'Version 5')
                requestAnimationFrame(() => setTimeout(() => resolve(measureOf(start, performance.now(), new RegExp(`/api/v2/reports/${id}(/versions)?(\\?|$)`))), 0));
              else requestAnimationFrame(check);
            };
            requestAnimationFrame(check);
          }),
        { measure: PAGE_MEASURE, id: big },
      ));
      if (i >= 3) {
        r.floor = await page.evaluate((f) => eval(f)('[data-report-editor]'), FLOOR);
        editor.push(r);
      }
      await page.keyboard.press('Escape');
      await page.locator('[data-report-editor]').waitFor({ state: 'detached' });
    }
    console.log(`archive and editor, ${stored} reports in the store, ${rounds} rounds (Chromium, loopback stand-ins)`);
    console.log(`  archive: click to 16 rows on screen:      ${stat(archive.map((r) => r.total))}`);
    console.log(`    page's own part (no request out):       ${stat(archive.map((r) => r.page))}   (goal under 100 ms)`);
    console.log(`    stand-in answer, page of 16:            ${stat(archive.map((r) => r.standin))}`);
    console.log(`    before the request / after the answer:  ${stat(archive.map((r) => r.before))} / ${stat(archive.map((r) => r.after))}`);
    console.log(`    floor, the same table's markup put in at once: ${stat(archive.map((r) => r.floor))}`);
    console.log(`  editor: click to a 20 KB report, 5 versions, on screen: ${stat(editor.map((r) => r.total))}`);
    console.log(`    page's own part (no request out):       ${stat(editor.map((r) => r.page))}   (goal under 100 ms)`);
    console.log(`    stand-in answers on the path:           ${stat(editor.map((r) => r.standin))}`);
    console.log(`    before the first request / after the last answer: ${stat(editor.map((r) => r.before))} / ${stat(editor.map((r) => r.after))}`);
    console.log(`    floor, the same editor's markup put in at once: ${stat(editor.map((r) => r.floor))}`);
  }

  // ---- template switch at about 2,000 tokens a second ----
  const TOKENS = 4000;
  const PER_CHUNK = 40;
  const words = ['The', 'liver', 'is', 'normal', 'in', 'size', 'and', 'echotexture', 'with', 'no', 'focal', 'lesion.'];
  const events = [];
  for (let i = 0; i < TOKENS; i += PER_CHUNK) {
    let raw = '';
    for (let k = i; k < i + PER_CHUNK; k++) {
      const content = (k % 40 === 0 ? `\n\nSECTION ${k / 40}:\n` : '') + words[k % words.length] + (k % 12 === 11 ? '\n' : ' ');
      raw += `data: ${JSON.stringify({ event: 'token', data: { node: 'generate', content } })}\n\n`;
    }
    events.push({ $raw: raw }, { $pause: 20 });
  }
  events.push({ event: 'done', data: { report_id: '$REPORT_ID' } });
  await fetch(`${backend}/api/test/streams/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ stream: 'full-regenerate-stream', events, gapMs: 0 }) });
  await page.locator(`[data-report-row="${big}"] td:nth-child(2)`).click();
  await page.locator('[data-report-body]').waitFor();
  await page.locator('[data-template-name]:not([disabled])').waitFor();
  // The floor: the same frames measured for 2 s in the same page with nothing streaming.
  const recordFrames = (idleMs) =>
    page.evaluate((idle) => {
      const t = (window.__frames = { intervals: [], work: [], first: 0, last: 0, done: false });
      let prev = 0;
      const channel = new MessageChannel();
      let frameStart = 0;
      channel.port1.onmessage = () => t.work.push(performance.now() - frameStart);
      const measuring = (now) => (idle ? !t.first || now - t.first < idle : !!document.querySelector('[data-streaming-preview]'));
      const frame = (now) => {
        if (measuring(now)) {
          if (!t.first) t.first = now;
          t.last = now;
          if (prev) t.intervals.push(now - prev);
          prev = now;
          frameStart = performance.now();
          channel.port2.postMessage(0);
        } else if (t.first) {
          t.done = true;
          return;
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    }, idleMs);
  await recordFrames(2000);
  await page.waitForFunction(() => window.__frames.done, null, { timeout: 60000 });
  const floor = await page.evaluate(() => window.__frames);
  await recordFrames(0);
  await page.locator('[data-template-name]').click();
  await page.locator(`[data-template-choice="${templates.templates[1].id}"]`).click();
  await profiled(page, 'template switch', () => page.waitForFunction(() => window.__frames.done, null, { timeout: 120000 }));
  const frames = await page.evaluate(() => window.__frames);
  const seconds = (frames.last - frames.first) / 1000;
  const over = (list, ms) => list.filter((v) => v > ms).length;

  console.log(`  template switch: ${TOKENS} tokens shown over ${seconds.toFixed(2)} s (${Math.round(TOKENS / seconds)} tokens/s), ${frames.intervals.length} frames`);
  console.log(`    frame interval:                         ${stat(frames.intervals)}, ${over(frames.intervals, 16.7 * 1.5)} over 25 ms`);
  console.log(`    each frame's own work:                  ${stat(frames.work)}, ${over(frames.work, 16)} over 16 ms   (goal none)`);
  console.log(`    floor, 2 s of the same page idle:       interval ${stat(floor.intervals)}, ${over(floor.intervals, 16.7 * 1.5)} over 25 ms; work ${stat(floor.work)}, ${over(floor.work, 16)} over 16 ms`);
  await page.close();
} finally {
  await env.stop();
  console.log(`load average at end: ${load()}`);
}
