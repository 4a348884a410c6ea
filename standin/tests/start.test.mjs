// The one command that starts every stand-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';

const START = fileURLToPath(new URL('../start.mjs', import.meta.url));

test('start.mjs --port 0 prints one JSON line with free ports, serves, and stops on SIGTERM', async () => {
  const child = spawn(process.execPath, [START, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    let out = '';
    for await (const chunk of child.stdout) {
      out += chunk;
      if (out.includes('\n')) break;
    }
    const ready = JSON.parse(out.split('\n')[0]);
    assert.equal(ready.ready, true);
    for (const k of ['backend', 'identity', 'collector']) assert.ok(ready[k] > 0, k);
    assert.equal((await fetch(`http://127.0.0.1:${ready.backend}/agentic/health`)).status, 200);
    assert.equal((await fetch(`http://127.0.0.1:${ready.collector}/api/v1/events`, { method: 'POST', body: '{}' })).status, 204);
    const id = await fetch(`http://127.0.0.1:${ready.identity}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
      method: 'POST',
      body: JSON.stringify({ email: 'admin@quorel.test', password: 'admin-pass' }),
    });
    assert.equal(id.status, 200);
  } finally {
    child.kill('SIGTERM');
    const [code] = await once(child, 'exit');
    assert.equal(code, 0);
  }
});

test('a non-loopback bind address is refused', async () => {
  const child = spawn(process.execPath, [START, '--port', '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, QUOREL_BACKEND_HOST: '0.0.0.0' },
  });
  let err = '';
  child.stderr.on('data', (c) => (err += c));
  const [code] = await once(child, 'exit');
  assert.notEqual(code, 0);
  assert.match(err, /Refusing non-loopback bind address: 0\.0\.0\.0/);
});
