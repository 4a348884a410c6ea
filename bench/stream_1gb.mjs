// A 1 GB stream at full speed from a loopback server into the real page of the real executable
// (under Xvfb through WebKitWebDriver), carried by the desktop proxy setting as in the end-to-end
// tests. Prints events/s and MB/s into the page and the host's idle and peak memory.
//   node bench/stream_1gb.mjs [megabytes]   (build/quorel must be built)
import http from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binary, startApp, stopApp } from '../tests/e2e/harness.mjs';

const megabytes = Number(process.argv[2] ?? 1024);
const total = megabytes * 1024 * 1024;
const BACKEND = 'http://localhost:8003';
let sent = 0;

const server = http.createServer((req, res) => {
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  let n = 0;
  const pump = () => {
    while (sent < total) {
      let block = '';
      while (block.length < 256 * 1024) {
        const head = `data: {"n":${n},"pad":"`;
        n += 1;
        block += `${head}${'x'.repeat(1024 - head.length - 3)}"}\n`;
      }
      sent += block.length;
      if (!res.write(block)) return void res.once('drain', pump);
    }
    res.end();
  };
  pump();
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const proxy = `http://127.0.0.1:${server.address().port}`;

const dir = mkdtempSync(join(tmpdir(), 'quorel-bench-'));
const wrapper = join(dir, 'quorel');
writeFileSync(wrapper, `#!/bin/sh\nHTTP_PROXY='${proxy}' no_proxy=127.0.0.1 exec '${binary}' "$@"\n`, { mode: 0o755 });
const app = await startApp({ program: wrapper });

function hostPid() {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const argv = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      const i = argv.indexOf('--data-dir');
      if (i >= 0 && argv[i + 1] === app.dataDir) return Number(name);
    } catch {
      /* gone meanwhile */
    }
  }
  throw new Error('no host process');
}
// 0 once the process is gone (a zombie has no resident set).
const rss = (pid) => {
  const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) * 1024 : 0;
};

try {
  const pid = hostPid();
  await new Promise((r) => setTimeout(r, 2000));
  const idle = rss(pid);
  let peak = idle;
  const sampler = setInterval(() => (peak = Math.max(peak, rss(pid))), 20);
  await app.cmd('POST', '/timeouts', { script: 3600000 });
  const started = Date.now();
  const result = await app.execAsync(
    `const done = arguments[arguments.length - 1];
     let count = 0, bytes = 0, inOrder = true;
     const channel = new window.__HOST__.Channel((m) => {
       if (m.end) return;
       if (m.index !== count) inOrder = false;
       count += 1;
     });
     window.__HOST__.invoke('stream_sse_request', { url: arguments[0], body: '{}', authToken: null, onEvent: channel })
       .then(() => done({ count, inOrder }), (e) => done({ error: String(e) }));`,
    [`${BACKEND}/stream`],
  );
  const seconds = (Date.now() - started) / 1000;
  clearInterval(sampler);
  if (result.error) throw new Error(result.error);
  if (rss(pid) === 0) throw new Error(`the host ended during the stream\n${app.output.stderr.slice(-2000)}`);
  const mb = sent / 1e6;
  console.log(`${megabytes} MiB stream: ${result.count} events in ${seconds.toFixed(1)} s, in order: ${result.inOrder}`);
  console.log(`throughput: ${(result.count / seconds).toFixed(0)} events/s, ${(mb / seconds).toFixed(1)} MB/s into the page`);
  console.log(`host memory: idle ${(idle / 1048576).toFixed(1)} MiB, peak ${(peak / 1048576).toFixed(1)} MiB (${(peak / idle).toFixed(2)}x idle)`);
} finally {
  await stopApp(app);
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
