// The speech stand-in on its own, with the ws client: scripts, pacing, refusal, hang, control.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startSpeechStandin } from './server.mjs';
import { LOCAL_SPEECH_ACCOUNT_CODE, LOCAL_SPEECH_ACCESS_KEY } from '../lib/localRun.mjs';

const GOOD = `?accountcode=${LOCAL_SPEECH_ACCOUNT_CODE}&accesskey=${LOCAL_SPEECH_ACCESS_KEY}`;

let s;
before(async () => {
  s = await startSpeechStandin({ port: 0, control: true });
});
after(() => s.close());

const open = (query = GOOD) =>
  new Promise((resolve, reject) => {
    const ws = new WebSocket(s.url + query);
    const got = [];
    ws.on('message', (d) => got.push(JSON.parse(String(d))));
    ws.on('open', () => resolve({ ws, got }));
    ws.on('error', reject);
  });
const closed = (ws) => new Promise((r) => ws.on('close', (code, reason) => r({ code, reason: String(reason) })));
const tick = () => new Promise((r) => setTimeout(r, 30));
async function until(check, ms = 3000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await tick();
  }
}
const voiced = () => {
  const b = Buffer.alloc(3200);
  for (let i = 0; i < 1600; i++) b.writeInt16LE(i % 2 ? 4000 : -4000, i * 2);
  return b;
};

test('answers partials and a final paced by voiced audio, and logs query and frame sizes', async () => {
  s.reset();
  s.script({ words: ['no', 'acute', 'findings'], framesPerWord: 2, voiced: true });
  const { ws, got } = await open(GOOD);
  for (let i = 0; i < 4; i++) ws.send(Buffer.alloc(3200)); // silence moves nothing
  await until(() => s.log[0]?.frames.length === 4);
  assert.deepEqual(got, [{ type: 'meta', event: 'SESSION_CREATED' }]);
  for (let i = 0; i < 7; i++) ws.send(voiced());
  await until(() => got.length === 5);
  assert.deepEqual(got.slice(1), [
    { type: 'partial', text: 'no' },
    { type: 'partial', text: 'no acute' },
    { type: 'partial', text: 'no acute findings' },
    { type: 'final', text: 'no acute findings' },
  ]);
  // The key is checked, and kept out of the log.
  assert.equal(s.log[0].credentials, 'valid');
  assert.equal(s.log[0].query.accesskey, '<masked>');
  assert.ok(!JSON.stringify(s.log).includes(LOCAL_SPEECH_ACCESS_KEY));
  assert.deepEqual(new Set(s.log[0].frames), new Set([3200]));
  assert.equal(s.log[0].frames.length, 11);
  ws.close();
});

test('by default every recording start says the next line, a resumed warm session and a new connection alike; a muted session says nothing', async () => {
  s.reset();
  const finals = (got) => got.filter((f) => f.type === 'final').map((f) => f.text);
  const send = (ws, frame, n) => {
    for (let i = 0; i < n; i++) ws.send(frame);
  };
  // A pre-warmed session: opened, then muted at once.
  const warm = await open();
  send(warm.ws, Buffer.alloc(3200), 12);
  await until(() => s.log[0]?.frames.length === 12);
  assert.deepEqual(warm.got, [{ type: 'meta', event: 'SESSION_CREATED' }]);
  // Resumed: the first line, with its partials, and nothing more while the speaker goes on.
  send(warm.ws, voiced(), 20);
  await until(() => s.log[0].frames.length === 32);
  assert.deepEqual(
    warm.got.filter((f) => f.type === 'partial').map((f) => f.text),
    ['CT brain plain', 'CT brain plain for headache 45 year old male'],
  );
  assert.deepEqual(finals(warm.got), ['CT brain plain for headache. 45 year old male. Ventricles are normal in size. No midline shift.']);
  // Paused (muted) and resumed on the same socket: the instruction.
  send(warm.ws, Buffer.alloc(3200), 6);
  send(warm.ws, voiced(), 10);
  await until(() => finals(warm.got).length === 2);
  assert.equal(finals(warm.got)[1], 'add a 5 mm cyst in the left kidney');
  // A breath (shorter than a pause) is no new start.
  send(warm.ws, Buffer.alloc(3200), 2);
  send(warm.ws, voiced(), 10);
  await until(() => s.log[0].frames.length === 32 + 16 + 12);
  assert.equal(finals(warm.got).length, 2);
  warm.ws.close();
  // A cold start on a new connection: the line after.
  const cold = await open();
  send(cold.ws, voiced(), 10);
  await until(() => finals(cold.got).length === 1);
  assert.match(finals(cold.got)[0], /^CT brain plain\. 60 year old female/);
  assert.deepEqual(
    s.log.map((e) => e.turns.map((t) => t.turn)),
    [[0, 1], [2]],
  );
  cold.ws.close();
  // The reset starts the lines again.
  s.reset();
  const again = await open();
  send(again.ws, voiced(), 10);
  await until(() => finals(again.got).length === 1);
  assert.match(finals(again.got)[0], /^CT brain plain for headache/);
  again.ws.close();
});

test('refuses with a close code, hangs before the upgrade, closes mid-session, control endpoint', async () => {
  s.reset();
  await fetch(`${s.controlUrl}/__control/script`, {
    method: 'POST',
    body: JSON.stringify([{ action: 'refuse', code: 4001, reason: 'INVALID_AUTH_CREDENTIALS' }, { action: 'hang' }, { steps: [{ afterFrames: 1, close: { code: 4002, reason: 'gone' } }] }]),
  });
  const refused = await open();
  assert.deepEqual(await closed(refused.ws), { code: 4001, reason: 'INVALID_AUTH_CREDENTIALS' });

  const hung = new WebSocket(s.url + GOOD);
  hung.on('error', () => {});
  await tick();
  assert.equal(hung.readyState, WebSocket.CONNECTING);
  hung.terminate();

  const mid = await open();
  mid.ws.send(Buffer.alloc(3200));
  assert.deepEqual(await closed(mid.ws), { code: 4002, reason: 'gone' });
  const log = await (await fetch(`${s.controlUrl}/__control/log`)).json();
  assert.deepEqual(log.map((e) => e.action), ['refuse', 'hang', 'accept']);
});

test('wrong credentials are refused as the service refuses them, before any script', async () => {
  s.reset();
  s.script({ steps: [] });
  for (const query of ['', `?accountcode=${LOCAL_SPEECH_ACCOUNT_CODE}&accesskey=${'f'.repeat(32)}`, `?accountcode=other&accesskey=${LOCAL_SPEECH_ACCESS_KEY}`]) {
    const { ws, got } = await open(query);
    assert.deepEqual(await closed(ws), { code: 4001, reason: 'INVALID_AUTH_CREDENTIALS' });
    assert.deepEqual(got, [{ type: 'meta', event: 'INVALID_AUTH_CREDENTIALS' }]);
  }
  assert.deepEqual(s.log.map((e) => [e.credentials, e.action]), Array(3).fill(['invalid', 'refuse']));
  // The queued script is still there for the first good connection.
  const good = await open();
  assert.deepEqual(good.got, [{ type: 'meta', event: 'SESSION_CREATED' }]);
  good.ws.close();
});

test('control routes only when enabled, and only under a loopback host name', async () => {
  const plain = await startSpeechStandin({ port: 0, env: {} });
  try {
    assert.equal((await fetch(`${plain.controlUrl}/__control/log`)).status, 404);
  } finally {
    await plain.close();
  }
  const { request } = await import('node:http');
  const status = (host) =>
    new Promise((resolve, reject) => {
      const req = request({ host: '127.0.0.1', port: s.port, path: '/__control/log', headers: { Host: host } }, (res) => {
        res.resume();
        resolve(res.statusCode);
      });
      req.on('error', reject);
      req.end();
    });
  assert.equal(await status(`localhost:${s.port}`), 200);
  assert.equal(await status('attacker.example'), 403);
});
