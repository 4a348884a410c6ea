// The floor for Alt+C to the first line: the report panel as the floater drew it (its markup
// and style sheets, the report emptied) in a bare WebKitGTK window, fed by the page's own
// fetch() from a loopback server that writes the same events, one write each. A round asks for
// the stream, has the window go from the floater's collapsed size to the monitor's, shows the
// panel with its entrance, and puts in the report's opening part, the heading at the first
// observation line and that line 55 ms later: no host, relay, channel or framework in between.
// While it waits, it shows the loading skeletons the floater shows (their markup and shimmer):
// the report's placeholder until the opening part, then the observations' block under it until
// the first observation line.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serveStatic } from '../../tests/browser/harness.mjs';
import { currentDisplay, repo, sleep, waitFor } from '../../tests/e2e/harness.mjs';

// What the floor needs of the floater's page while it shows the report panel.
export const PANEL_SNAPSHOT = `
  const body = document.body.cloneNode(true);
  body.querySelectorAll('script').forEach((s) => s.remove());
  const container = body.querySelector('.report-mode-container');
  if (!container) return null;
  container.classList.remove('panel-enter');
  const content = body.querySelector('.styled-report-content');
  if (content) content.replaceChildren();
  const html = document.documentElement;
  return {
    body: body.innerHTML,
    bodyClass: document.body.className,
    htmlClass: html.className,
    htmlStyle: html.getAttribute('style') || '',
    sheets: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => new URL(l.href).pathname),
    styles: [...document.querySelectorAll('style')].map((s) => s.textContent),
  };`;

const floorPage = (snapshot, { shell, line, rounds, entrance, skeletons, firstPartAfter }) => `<!doctype html>
<html class="${snapshot.htmlClass}" style="${snapshot.htmlStyle.replace(/"/g, '&quot;')}"><head><meta charset="utf-8">
${snapshot.sheets.map((s) => `<link rel="stylesheet" href="${s}">`).join('\n')}
${snapshot.styles.map((s) => `<style>${s.replace(/<\/style/gi, '<\\/style')}</style>`).join('\n')}
</head><body class="${snapshot.bodyClass}">${snapshot.body}
<script>
const SHELL = ${JSON.stringify(shell)}, LINE = ${JSON.stringify(line)}, ROUNDS = ${rounds}, ENTRANCE = ${entrance}, SKELETONS = ${skeletons}, FIRST_PART_AFTER = ${JSON.stringify(firstPartAfter)};
const container = document.querySelector('.report-mode-container');
const content = document.querySelector('.styled-report-content');
content.style.whiteSpace = 'pre-wrap';
// The floater's skeletons: a header bar and four shimmering lines.
const skeleton = (className, header) => {
  const block = document.createElement('div');
  block.className = className;
  const bar = document.createElement('div');
  bar.className = 'report-skeleton-section-header';
  bar.textContent = header;
  block.appendChild(bar);
  for (const width of ['92%', '78%', '85%', '60%']) {
    const line = document.createElement('div');
    line.className = 'skeleton-line';
    line.style.width = width;
    block.appendChild(line);
  }
  return block;
};
const show = (text, block) => {
  content.textContent = text;
  if (SKELETONS && block) content.appendChild(skeleton(...block));
};
const PLACEHOLDER = ['progressive-section skeleton-section', 'HISTORY'];
const OBSERVING = ['section-skeleton', 'OBSERVATION'];
const frames = (n) => new Promise((r) => (n === 0 ? r() : requestAnimationFrame(() => frames(n - 1).then(r))));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Not drawn before the first round, as the floater's panel is not before the first Generate.
container.style.display = 'none';
const resized = (wide) => new Promise((r) => {
  const done = () => { if ((innerWidth > 1000) === wide) { removeEventListener('resize', done); r(); } };
  addEventListener('resize', done);
  done();
});
const toWindow = (mode) => window.webkit.messageHandlers.window.postMessage(mode);
async function round(i) {
  container.style.display = 'none';
  container.classList.remove('panel-enter');
  content.textContent = '';
  toWindow('collapsed');
  await resized(false);
  await frames(3);
  await sleep(700);
  const rec = { round: i, start: 0, heading: 0, line: 0, batch: 0, frames: [] };
  // The same look at the page as the benchmark's in the floater: every mutation and every frame.
  const check = () => {
    const text = document.body.innerText;
    if (!rec.heading && text.includes('OBSERVATIONS:')) rec.heading = Date.now();
    if (!rec.line && text.includes(LINE)) rec.line = Date.now();
  };
  const watch = new MutationObserver(check);
  watch.observe(document.body, { subtree: true, childList: true, characterData: true });
  const frame = () => { rec.frames.push(Date.now()); check(); if (!rec.line) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  rec.start = Date.now();
  // The first part leaves as long after the window change is asked for as it did for the floater.
  const answer = fetch('/stream?round=' + i + '&at=' + (Date.now() + FIRST_PART_AFTER[Math.min(i, FIRST_PART_AFTER.length - 1)]), { cache: 'no-store' });
  // The window goes to the monitor's size before the panel shows, as the floater's does.
  toWindow('report');
  await resized(true);
  show('', PLACEHOLDER);
  container.style.display = '';
  if (ENTRANCE) container.classList.add('panel-enter');
  const reader = (await answer).body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  let shell = false, heading = false;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    text += decoder.decode(value, { stream: true });
    if (!shell && text.includes('"report_shell"')) {
      shell = true;
      show(SHELL, OBSERVING);
    }
    if (!heading && text.includes('"observation_line"')) {
      heading = true;
      rec.batch = Date.now();
      show(SHELL + '\\n\\nOBSERVATIONS:');
      setTimeout(() => show(SHELL + '\\n\\nOBSERVATIONS:\\n' + LINE), 55);
    }
  }
  while (!rec.line) await sleep(20);
  watch.disconnect();
  return rec;
}
(async () => {
  await document.fonts.ready;
  // The floater has its fonts in long before Alt+C; here nothing used them before the panel.
  const faces = [];
  document.fonts.forEach((f) => faces.push(f.load().catch(() => {})));
  await Promise.all(faces);
  await sleep(1000);
  const results = [];
  for (let i = 0; i < ROUNDS; i += 1) results.push(await round(i));
  await fetch('/result', { method: 'POST', body: JSON.stringify(results) });
})();
</script></body></html>`;

/**
 * Runs the floor `rounds` times in one bare window, the stream's first part written
 * `firstPartAfter` ms after the window change is asked for (a number, or one per round, the
 * last one for the rounds beyond); answers, per round, when the stream
 * was asked for, when its first part was written, and when the heading and the first line showed
 * (wall-clock ms).
 */
export async function measurePanelFloor(snapshot, { events, shell, line, firstPartAfter = 0, rounds = 3, onePiece = false, entrance = true, skeletons = true }) {
  const firstParts = new Map();
  let results = null;
  const site = await serveStatic(join(repo, 'dist'), {
    handle: async (req, res, url) => {
      if (url.pathname === '/') {
        res.writeHead(200, { 'content-type': 'text/html' });
        res.end(floorPage(snapshot, { shell, line, rounds, entrance, skeletons, firstPartAfter: [firstPartAfter].flat() }));
      } else if (url.pathname === '/stream') {
        res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
        // One write each, a timer turn apart, as the back-end stand-in writes at full speed.
        for (const [i, e] of events.entries()) {
          if (i === 1) {
            await sleep(Number(url.searchParams.get('at')) - Date.now());
            firstParts.set(url.searchParams.get('round'), Date.now());
          }
          res.write(`data: ${JSON.stringify(e)}\n\n`);
          await sleep(0);
        }
        res.end();
      } else if (url.pathname === '/result' && req.method === 'POST') {
        let body = '';
        for await (const piece of req) body += piece;
        results = JSON.parse(body);
        res.end('ok');
      } else {
        return false;
      }
      return true;
    },
  });
  const dir = mkdtempSync(join(tmpdir(), 'quorel-floor-'));
  const args = [dir, site.url, ...(onePiece ? ['one-piece'] : [])];
  const child = spawn(join(repo, 'build', 'bench', 'bare_panel'), args, {
    env: { ...process.env, DISPLAY: currentDisplay(), GDK_BACKEND: 'x11' },
    stdio: 'ignore',
  });
  try {
    await waitFor(() => results, { timeout: 20000 + rounds * 3000, what: 'the floor rounds' });
    return results.map((r) => ({ ...r, firstPart: firstParts.get(String(r.round)) }));
  } finally {
    child.kill();
    await site.close();
    rmSync(dir, { recursive: true, force: true });
  }
}
