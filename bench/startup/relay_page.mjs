// Events from a loopback server through the host's relay into a page handler, each run checked
// complete and in order, beside its floor measured in the same run:
// - 100,000 events at full speed: request to the stream's answer, which comes after its last
//   event; the floor is the page itself parsing the same items (as one JSON text) and calling the
//   same handler, and beside it the page's own fetch() of the same stream, read and parsed;
// - 10,000 events paced at 10,000/s: the added latency; the floor is the same paced stream read
//   by the page's own fetch() through the web view's network stack.
// Usage: node bench/startup/relay_page.mjs   (needs a build; starts Xvfb when no DISPLAY)
//        RUNS=12 node bench/startup/relay_page.mjs   (the full-speed run and its floor again, round
//        by round in the same page: their medians and the rounds' ratios, steadier than the first
//        run, which meets the host's and the page's first stream)
import http from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binary, startApp, stopApp } from '../../tests/e2e/harness.mjs';

const FULL = 100000;
const PACED = 10000;
const BURST = Number(process.env.BURST || 100);
const RUNS = Number(process.env.RUNS || 1);
const now = () => performance.timeOrigin + performance.now();

const server = http.createServer(async (req, res) => {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'access-control-allow-origin': '*' });
  // Through the proxy the request line holds the whole URL.
  if (new URL(req.url, 'http://x').pathname === '/full') {
    for (let i = 0; i < FULL; i += 1000) {
      let chunk = '';
      for (let j = i; j < i + 1000; j += 1) chunk += `data: {"i":${j},"t":${now()}}\n\n`;
      if (!res.write(chunk)) await new Promise((r) => res.once('drain', r));
    }
  } else {
    for (let i = 0; i < PACED; i += BURST) {
      let chunk = '';
      for (let j = i; j < i + BURST; j += 1) chunk += `data: {"i":${j},"t":${now()}}\n\n`;
      res.write(chunk);
      await new Promise((r) => setTimeout(r, 10));
    }
  }
  res.end();
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
// Streams go only to the back-end's origins: this server stands in for it as the app's proxy.
const dir = mkdtempSync(join(tmpdir(), 'quorel-bench-'));
const wrapper = join(dir, 'quorel');
writeFileSync(wrapper, `#!/bin/sh\nHTTP_PROXY='http://127.0.0.1:${server.address().port}' no_proxy=127.0.0.1 exec '${binary}' "$@"\n`, { mode: 0o755 });
const app = await startApp({ program: wrapper });
// The runs begin once the page's start-up is over (loaded, its fonts in, a second since it was
// opened, two frames drawn), as the floors are measured in a page that is done starting: the
// driver answers about 150 ms after the page opened, and its first paints and start-up work
// would otherwise land in the middle of the first stream.
await app.execAsync(
  `const done = arguments[arguments.length - 1];
   const frames = (n) => new Promise((r) => (n === 0 ? r() : requestAnimationFrame(() => frames(n - 1).then(r))));
   const loaded = document.readyState === 'complete' ? Promise.resolve() : new Promise((r) => addEventListener('load', r, { once: true }));
   loaded.then(() => document.fonts.ready)
     .then(() => new Promise((r) => setTimeout(r, Math.max(0, 1000 - performance.now()))))
     .then(() => frames(2)).then(() => done(null));`,
  [],
);

// In the page: a handler that checks order and notes each event's latency.
const HANDLER = `
  const stats = { next: 0, inOrder: true, lat: [], first: 0, last: 0 };
  const handle = (m) => {
    if (m.end) return;
    const t = performance.timeOrigin + performance.now();
    if (!stats.first) stats.first = t;
    stats.last = t;
    if (m.index !== stats.next || m.message.i !== stats.next) stats.inOrder = false;
    stats.next += 1;
    stats.lat.push(t - m.message.t);
  };
  const summary = () => {
    const lat = stats.lat.sort((a, b) => a - b);
    return { n: lat.length, inOrder: stats.inOrder, median: lat[lat.length >> 1], p95: lat[Math.floor(lat.length * 0.95)], span: stats.last - stats.first };
  };`;

const relay = (path) =>
  app.execAsync(
    `const done = arguments[arguments.length - 1];
     ${HANDLER}
     const ch = new window.__HOST__.Channel(handle);
     const started = performance.now();
     window.__HOST__.invoke('stream_sse_request', { url: arguments[0], body: '{}', authToken: null, onEvent: ch })
       .then(() => {
         // Taken before the summary sorts the latencies, which is the benchmark's own work.
         const total = performance.now() - started;
         done({ ...summary(), total });
       }, (e) => done({ error: String(e) }));`,
    [`http://localhost:8003${path}`],
  );

// The page taking the same items in at all: one JSON text of the host's item form, parsed and
// handed to the same handler.
const pageFloor = () =>
  app.execAsync(
    `const done = arguments[arguments.length - 1];
     ${HANDLER}
     const t0 = performance.timeOrigin + performance.now();
     const parts = [];
     for (let i = 0; i < ${FULL}; i += 1) parts.push('{"kind":"channel","id":1,"message":{"index":' + i + ',"message":{"i":' + i + ',"t":' + t0 + '}}}');
     const text = '[' + parts.join(',') + ']';
     const started = performance.now();
     const items = JSON.parse(text);
     for (const item of items) handle(item.message);
     const total = performance.now() - started;
     done({ ...summary(), total });`,
    [],
  );

// A stream read by the page's own fetch(): no host in between. At full speed it is the floor of
// any way of bringing the events into the page at all, the socket read and its parse included.
const fetchFloor = (path) =>
  app.execAsync(
    `const done = arguments[arguments.length - 1];
     ${HANDLER}
     (async () => {
       const started = performance.now();
       const response = await fetch(arguments[0]);
       const reader = response.body.getReader();
       const decoder = new TextDecoder();
       let buffer = '', index = 0;
       for (;;) {
         const { value, done: end } = await reader.read();
         if (end) break;
         buffer += decoder.decode(value, { stream: true });
         const lines = buffer.split('\\n');
         buffer = lines.pop();
         // Each read's events parsed as one JSON text, as the host's batches are.
         const datas = [];
         for (const line of lines) if (line.startsWith('data: ')) datas.push(line.slice(6));
         if (datas.length > 0) for (const message of JSON.parse('[' + datas.join(',') + ']')) handle({ index: index++, message });
       }
       const total = performance.now() - started;
       done({ ...summary(), total });
     })().catch((e) => done({ error: String(e) }));`,
    [`http://localhost:8003${path}`],
  );

const check = (r, n, what) => {
  if (r.error) throw new Error(`${what}: ${r.error}`);
  if (r.n !== n || !r.inOrder) throw new Error(`${what}: ${r.n}/${n} events, in order: ${r.inOrder}`);
  return r;
};

try {
  const full = check(await relay('/full'), FULL, 'full speed');
  const floor = check(await pageFloor(), FULL, 'page floor');
  const own = check(await fetchFloor('/full'), FULL, "page's own fetch");
  console.log(`relay into a page, ${FULL} events at full speed: complete and in order in ${full.total.toFixed(0)} ms ` +
    `(${Math.round(FULL / (full.total / 1000))} events/s); floor, the page parsing and handling the same items: ` +
    `${floor.total.toFixed(0)} ms; ${(full.total / floor.total).toFixed(2)}x the floor; ` +
    `the page's own fetch of the same stream: ${own.total.toFixed(0)} ms (${(own.total / floor.total).toFixed(2)}x the floor; ` +
    `the relay ${(full.total / own.total).toFixed(2)}x it)`);
  if (RUNS > 1) {
    // Round by round, each with its own floors, so that a change in the machine's load meets all.
    const again = [];
    const floors = [];
    const owns = [];
    for (let k = 1; k < RUNS; k += 1) {
      again.push(check(await relay('/full'), FULL, 'full speed').total);
      floors.push(check(await pageFloor(), FULL, 'page floor').total);
      owns.push(check(await fetchFloor('/full'), FULL, "page's own fetch").total);
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
    const spread = (xs) => `median ${median(xs).toFixed(2)}x (${Math.min(...xs).toFixed(2)}-${Math.max(...xs).toFixed(2)}x)`;
    console.log(`relay into a page, ${again.length} more rounds in the same page: median ${median(again).toFixed(0)} ms, ` +
      `best ${Math.min(...again).toFixed(0)} ms; floor median ${median(floors).toFixed(0)} ms; ` +
      `the page's own fetch median ${median(owns).toFixed(0)} ms; per round, the relay against the floor ` +
      `${spread(again.map((t, k) => t / floors[k]))}, the page's own fetch against the floor ${spread(owns.map((t, k) => t / floors[k]))}, ` +
      `the relay against the page's own fetch ${spread(again.map((t, k) => t / owns[k]))}`);
  }
  const paced = check(await relay('/paced'), PACED, 'paced');
  let line = `relay into a page, ${PACED} events paced at ${BURST * 100}/s: complete and in order, ` +
    `${Math.round(paced.n / (paced.span / 1000))} events/s, added latency median ${paced.median.toFixed(2)} ms, p95 ${paced.p95.toFixed(2)} ms`;
  const direct = await fetchFloor('/paced');
  if (direct.error || direct.n !== PACED) {
    line += `; floor (the page's own fetch) not measured: ${direct.error ?? `${direct.n} events`}`;
  } else {
    line += `; floor, the page's own fetch of the same stream: median ${direct.median.toFixed(2)} ms, p95 ${direct.p95.toFixed(2)} ms; ` +
      // The two clocks (this process's and the page's) may stand apart by a fraction of a
      // millisecond: the difference of the medians is the figure, not their ratio.
      `the relay adds ${(paced.median - direct.median).toFixed(2)} ms to it`;
  }
  console.log(line);
} finally {
  await stopApp(app);
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
