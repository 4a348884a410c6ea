// Speech stand-in: a WebSocket service speaking the page's speech-client wire format.
// The page sends binary PCM messages; the stand-in answers JSON text frames
//   {"type":"meta","event":"SESSION_CREATED"}   (also NO_DICTATION_STOP_MIC, SERVICE_DOWN, ...)
//   {"type":"partial","text":"..."}  {"type":"final","text":"..."}
// paced by the audio it receives and scripted per connection. Loopback only.
//
// startSpeechStandin({ port, host }) → { port, url, log, script(...s), setDefault(s), reset(), close() }
// Control over HTTP on the same port, only when the tests enable it (`control: true` or
// QUOREL_STANDIN_CONTROL=1): GET /__control/log, POST /__control/reset, POST /__control/script
// (one script or a list, queued for the next connections).
// Like the real service, a connection whose account code or access key is wrong is told
// INVALID_AUTH_CREDENTIALS and closed; the log keeps the key masked.
import http from 'node:http';
import { WebSocketServer } from 'ws';
import { isLoopbackAddress, isLoopbackHost, isAllowedOrigin, sendJson, controlEnabled } from '../lib/service.mjs';
import { LOCAL_SPEECH_ACCOUNT_CODE, LOCAL_SPEECH_ACCESS_KEY } from '../lib/localRun.mjs';

export const SPEECH_PATH = '/speech';

/**
 * A script for one connection:
 *   action: "accept" (default) | "refuse" | "hang"
 *   openDelayMs: hold the upgrade this long before answering it
 *   code, reason: for "refuse" (close right after the open, code >= 4000)
 *   sessionCreated: send SESSION_CREATED on open (default true)
 *   steps: [{ afterFrames?: n, voiced?: bool, partial?|final?|meta?|close?: {code, reason} }]
 *          each runs once, in order, when that many (voiced) audio messages have arrived
 *   words + framesPerWord (+ voiced): grow a partial word by word, then one final of all words
 *   turns: see DEFAULT_TURNS
 */
/**
 * A script of turns: every recording start on its connection (the first audio after the open,
 * and audio again after the microphone was muted, as a warm resume unmutes it) says the next
 * turn, from one list shared by all connections; steps count frames from the turn's start.
 *   turns: [[step, ...], ...]
 */
export const DEFAULT_TURNS = Object.freeze([
  [
    { afterFrames: 3, partial: 'CT brain plain' },
    { afterFrames: 6, partial: 'CT brain plain for headache 45 year old male' },
    { afterFrames: 8, final: 'CT brain plain for headache. 45 year old male. Ventricles are normal in size. No midline shift.' },
  ],
  // An instruction for the report the first turn made.
  [
    { afterFrames: 3, partial: 'add a 5 mm cyst' },
    { afterFrames: 6, final: 'add a 5 mm cyst in the left kidney' },
  ],
  // The next case.
  [
    { afterFrames: 3, partial: 'CT brain plain 60 year old female' },
    { afterFrames: 6, final: 'CT brain plain. 60 year old female. Small old infarct in the left frontal lobe.' },
  ],
]);

export const DEFAULT_SCRIPT = Object.freeze({ action: 'accept', turns: DEFAULT_TURNS });

const VOICED_RMS = 200; // 16-bit sample units; a muted track sends zeros
// A turn starts after this many voiced frames in a row (a pre-warm mutes before that), and the
// next one only once the microphone has been quiet this long: a pause, not a breath.
const TURN_START_FRAMES = 2;
const TURN_REARM_FRAMES = 5;

function rmsOf(buf) {
  const n = Math.floor(buf.length / 2);
  if (n === 0) return 0;
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const v = buf.readInt16LE(i * 2);
    sum += v * v;
  }
  return Math.sqrt(sum / n);
}

function expandWords(script) {
  if (!Array.isArray(script.words) || script.words.length === 0) return script.steps ?? [];
  const per = script.framesPerWord ?? 3;
  const steps = script.words.map((_, i) => ({
    afterFrames: per * (i + 1),
    voiced: script.voiced,
    partial: script.words.slice(0, i + 1).join(' '),
  }));
  steps.push({ afterFrames: per * script.words.length + 1, voiced: script.voiced, final: script.words.join(' ') });
  return [...steps, ...(script.steps ?? [])];
}

export async function startSpeechStandin(opts = {}) {
  const env = opts.env ?? process.env;
  const host = opts.host ?? '127.0.0.1';
  if (!isLoopbackAddress(host)) throw new Error('The speech stand-in binds loopback addresses only');
  const credentials = {
    accountCode: opts.accountCode ?? (env.QUOREL_SPEECH_ACCOUNT_CODE || LOCAL_SPEECH_ACCOUNT_CODE),
    accessKey: opts.accessKey ?? (env.QUOREL_SPEECH_ACCESS_KEY || LOCAL_SPEECH_ACCESS_KEY),
  };
  const withControl = controlEnabled(opts, env);
  const wantedPort = opts.port ?? (env.QUOREL_SPEECH_PORT !== undefined && env.QUOREL_SPEECH_PORT !== '' ? Number(env.QUOREL_SPEECH_PORT) : 8020);

  const log = [];
  const queue = [];
  let defaultScript = DEFAULT_SCRIPT;
  const sockets = new Set();
  const clients = new Set();
  let nextId = 1;

  const wss = new WebSocketServer({ noServer: true, perMessageDeflate: false });

  // Frames to send on the next voiced audio message of any connection (timing runs).
  const onVoiced = [];

  function takeScript() {
    return queue.length > 0 ? queue.shift() : defaultScript;
  }

  // Where the turns of turn scripts go on, across connections.
  let nextTurn = 0;

  function run(ws, entry, script) {
    const send = (frame) => {
      if (ws.readyState === ws.OPEN) {
        ws.send(JSON.stringify(frame));
        entry.sent.push({ ...frame, atFrame: entry.frames.length });
      }
    };
    const turns = Array.isArray(script.turns) && script.turns.length > 0 ? script.turns : null;
    let steps = turns ? [] : expandWords(script).map((s) => ({ ...s }));
    // Turn scripts: frames counted from the running turn's start; the voiced and quiet runs.
    let turnStart = 0;
    let voicedRun = 0;
    let quietRun = 0;
    let armed = true;
    const nextTurnOf = (isVoiced) => {
      if (isVoiced) {
        voicedRun += 1;
        quietRun = 0;
      } else {
        quietRun += 1;
        voicedRun = 0;
      }
      if (steps.length > 0) return;
      if (!armed && quietRun >= TURN_REARM_FRAMES) armed = true;
      if (!armed || voicedRun < TURN_START_FRAMES) return;
      armed = false;
      const index = nextTurn % turns.length;
      nextTurn += 1;
      turnStart = entry.frames.length - voicedRun;
      steps = turns[index].map((s) => ({ ...s }));
      entry.turns.push({ turn: index, atFrame: turnStart });
    };
    const fire = () => {
      while (steps.length > 0) {
        const s = steps[0];
        const count = turns ? entry.frames.length - turnStart : s.voiced ? entry.voicedFrames : entry.frames.length;
        if (count < (s.afterFrames ?? 0)) return;
        steps.shift();
        if (s.partial !== undefined) send({ type: 'partial', text: s.partial });
        if (s.final !== undefined) send({ type: 'final', text: s.final });
        if (s.meta !== undefined) send({ type: 'meta', event: s.meta });
        if (s.close) {
          ws.close(s.close.code ?? 1011, s.close.reason ?? '');
          return;
        }
      }
    };
    ws.on('message', (data, isBinary) => {
      if (!isBinary) {
        entry.texts.push(String(data));
        return;
      }
      const buf = Buffer.isBuffer(data) ? data : Buffer.concat(data);
      entry.frames.push(buf.length);
      entry.frameTimes.push(Date.now());
      const isVoiced = rmsOf(buf) > VOICED_RMS;
      if (isVoiced) {
        entry.voicedFrames += 1;
        for (const frame of onVoiced.splice(0)) send(frame);
      }
      if (turns) nextTurnOf(isVoiced);
      fire();
    });
    ws.on('close', (code, reason) => {
      entry.closed = { code, reason: String(reason), time: Date.now() };
      clients.delete(ws);
    });
    if (script.action === 'refuse') {
      if (script.meta) send({ type: 'meta', event: script.meta });
      ws.close(script.code ?? 4001, script.reason ?? 'INVALID_AUTH_CREDENTIALS');
      return;
    }
    if (script.sessionCreated !== false) send({ type: 'meta', event: 'SESSION_CREATED' });
    fire();
  }

  const server = http.createServer((req, res) => {
    if (!isLoopbackAddress(req.socket.remoteAddress) || !isLoopbackHost(req.headers.host)) {
      res.writeHead(403);
      res.end();
      return;
    }
    if (!withControl) {
      sendJson(res, 404, { detail: 'Not found' });
      req.resume();
      return;
    }
    const url = new URL(req.url, 'http://loopback');
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      try {
        if (req.method === 'GET' && url.pathname === '/__control/log') return sendJson(res, 200, log);
        if (req.method === 'POST' && url.pathname === '/__control/reset') {
          api.reset();
          return sendJson(res, 200, { ok: true });
        }
        if (req.method === 'POST' && url.pathname === '/__control/script') {
          const parsed = JSON.parse(body || '[]');
          api.script(...(Array.isArray(parsed) ? parsed : [parsed]));
          return sendJson(res, 200, { queued: queue.length });
        }
        sendJson(res, 404, { detail: 'Not found' });
      } catch {
        sendJson(res, 400, { detail: 'Malformed JSON body' });
      }
    });
  });

  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });

  server.on('upgrade', (req, socket, head) => {
    if (!isLoopbackAddress(req.socket.remoteAddress) || !isLoopbackHost(req.headers.host)) {
      socket.destroy();
      return;
    }
    // A web page elsewhere may open a socket to loopback; only the app's own pages may talk here.
    const origin = req.headers.origin;
    if (origin !== undefined && !isAllowedOrigin(origin)) {
      socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const url = new URL(req.url, 'http://loopback');
    if (url.pathname !== SPEECH_PATH) {
      socket.destroy();
      return;
    }
    const query = Object.fromEntries(url.searchParams);
    const validCredentials = query.accountcode === credentials.accountCode && query.accesskey === credentials.accessKey;
    // A wrong key is refused before any script runs, as the service would.
    const script = validCredentials
      ? takeScript()
      : { action: 'refuse', code: 4001, reason: 'INVALID_AUTH_CREDENTIALS', meta: 'INVALID_AUTH_CREDENTIALS' };
    if ('accesskey' in query) query.accesskey = '<masked>';
    const masked = new URLSearchParams(query).toString();
    const entry = {
      id: nextId++,
      path: url.pathname,
      search: masked ? `?${masked}` : '',
      query,
      credentials: validCredentials ? 'valid' : 'invalid',
      action: script.action ?? 'accept',
      time: Date.now(),
      openedAt: null,
      frames: [],
      frameTimes: [],
      voicedFrames: 0,
      turns: [],
      texts: [],
      sent: [],
      closed: null,
    };
    log.push(entry);
    if (script.action === 'hang') return; // never answer; the page stays CONNECTING
    const accept = () => {
      if (socket.destroyed) return;
      wss.handleUpgrade(req, socket, head, (ws) => {
        entry.openedAt = Date.now();
        clients.add(ws);
        run(ws, entry, script);
      });
    };
    if (script.openDelayMs) setTimeout(accept, script.openDelayMs);
    else accept();
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(wantedPort, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const port = server.address().port;

  const api = {
    port,
    url: `ws://${host}:${port}${SPEECH_PATH}`,
    controlUrl: `http://${host}:${port}`,
    log,
    /** Queue scripts for the next connections, one each. */
    script(...scripts) {
      queue.push(...scripts);
      return api;
    },
    setDefault(script) {
      defaultScript = script ?? DEFAULT_SCRIPT;
    },
    /** Closes a live session from the service's side. */
    closeAll(code = 1011, reason = '') {
      for (const ws of clients) ws.close(code, reason);
    },
    /** Sends `frame` on the next voiced audio message that arrives. */
    whenVoiced(frame) {
      onVoiced.push(frame);
    },
    sendAll(frame) {
      for (const ws of clients) if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(frame));
    },
    reset() {
      log.length = 0;
      queue.length = 0;
      onVoiced.length = 0;
      nextTurn = 0;
      defaultScript = DEFAULT_SCRIPT;
    },
    close() {
      for (const ws of clients) ws.terminate();
      for (const s of sockets) s.destroy();
      wss.close();
      return new Promise((r) => server.close(() => r()));
    },
  };
  return api;
}

// Run on its own: node standin/speech/server.mjs
if (import.meta.url === `file://${process.argv[1]}`) {
  const s = await startSpeechStandin();
  process.stdout.write(JSON.stringify({ ready: true, speech: s.port }) + '\n');
  const stop = () => s.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
