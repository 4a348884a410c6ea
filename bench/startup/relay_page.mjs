// Events from a loopback server through the host's relay into a page handler: a 10,000-event
// stream must arrive complete and in order; prints the rate and the added latency.
// Usage: node bench/startup/relay_page.mjs   (needs a build; starts Xvfb when no DISPLAY)
import http from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binary, startApp, stopApp } from '../../tests/e2e/harness.mjs';

const COUNT = 10000;
const now = () => performance.timeOrigin + performance.now();
const server = http.createServer(async (req, res) => {
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  const BURST = Number(process.env.BURST || 100);
  for (let i = 0; i < COUNT; i += BURST) {
    let chunk = '';
    for (let j = i; j < i + BURST; j += 1) chunk += `data: {"i":${j},"t":${now()}}\n\n`;
    res.write(chunk);
    await new Promise((r) => setTimeout(r, 10));
  }
  res.end();
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
// Streams go only to the back-end's origins: this server stands in for it as the app's proxy.
const dir = mkdtempSync(join(tmpdir(), 'quorel-bench-'));
const wrapper = join(dir, 'quorel');
writeFileSync(wrapper, `#!/bin/sh\nHTTP_PROXY='http://127.0.0.1:${server.address().port}' no_proxy=127.0.0.1 exec '${binary}' "$@"\n`, { mode: 0o755 });
const app = await startApp({ program: wrapper });
try {
  const r = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     const lat = []; let next = 0, inOrder = true, first = 0, last = 0;
     const ch = new window.__HOST__.Channel((m) => {
       if (m.end) return;
       const t = performance.timeOrigin + performance.now();
       if (!first) first = t;
       last = t;
       if (m.index !== next || m.message.i !== next) inOrder = false;
       next += 1;
       lat.push(t - m.message.t);
     });
     window.__HOST__.invoke('stream_sse_request', { url: arguments[0], body: '{}', authToken: null, onEvent: ch })
       .then(() => setTimeout(() => {
         lat.sort((a, b) => a - b);
         done({ n: lat.length, inOrder, median: lat[lat.length >> 1], p95: lat[Math.floor(lat.length * 0.95)], span: last - first });
       }, 200), (e) => done({ error: String(e) }));`,
    ['http://localhost:8003/'],
  );
  if (r.error) throw new Error(r.error);
  console.log(`relay into a page: ${r.n}/${COUNT} events, in order: ${r.inOrder}, ` +
    `${Math.round(r.n / (r.span / 1000))} events/s while paced, ` +
    `added latency median ${r.median.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms`);
} finally {
  await stopApp(app);
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
