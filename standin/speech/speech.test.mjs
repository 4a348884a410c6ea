// The speech stand-in on its own, with the ws client: scripts, pacing, refusal, hang, control.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startSpeechStandin } from './server.mjs';

let s;
before(async () => {
  s = await startSpeechStandin({ port: 0 });
});
after(() => s.close());

const open = (query = '?accesskey=k') =>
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
  const { ws, got } = await open('?accountcode=a&accesskey=secret');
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
  assert.equal(s.log[0].query.accesskey, 'secret');
  assert.deepEqual(new Set(s.log[0].frames), new Set([3200]));
  assert.equal(s.log[0].frames.length, 11);
  ws.close();
});

test('refuses with a close code, hangs before the upgrade, closes mid-session, control endpoint', async () => {
  s.reset();
  await fetch(`${s.controlUrl}/__control/script`, {
    method: 'POST',
    body: JSON.stringify([{ action: 'refuse', code: 4001, reason: 'INVALID_AUTH_CREDENTIALS' }, { action: 'hang' }, { steps: [{ afterFrames: 1, close: { code: 4002, reason: 'gone' } }] }]),
  });
  const refused = await open();
  assert.deepEqual(await closed(refused.ws), { code: 4001, reason: 'INVALID_AUTH_CREDENTIALS' });

  const hung = new WebSocket(s.url);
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
