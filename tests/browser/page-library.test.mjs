// The page library the shell injects (shell/js/core.js), in Chromium behind the fake host's
// message handler: channel records in any order of arrival, as the shell's batches carry them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp } from './harness.mjs';

let env;
before(async () => {
  env = await setUp();
});
after(() => env?.stop());

// The arrival order of a channel's records (message indexes and its end marker), as one batch or
// as a list of batches; after them a stray record, which reaches the handler only while the
// channel is still held.
const cases = [
  ['in order', [0, 1, 2, 'end']],
  ['end marker first', ['end', 2, 0, 1]],
  ['end marker in the middle', [1, 'end', 0, 2]],
  ['one batch per record, end before the last', [[0], [2], ['end'], [1]]],
  ['no messages', ['end']],
];

test('a channel is held until its end marker and every message below it have arrived', async () => {
  const page = await env.newPage({ fakeHost: true });
  for (const [name, arrival] of cases) {
    const flat = arrival.flat();
    const sent = flat.filter((x) => x !== 'end').length;
    const got = await page.evaluate(
      ({ arrival, sent }) => {
        const got = [];
        const ch = new window.__HOST__.Channel((m) => got.push(m));
        const id = Number(ch.toJSON().split(':')[1]);
        const item = (x) => ({ kind: 'channel', id, message: x === 'end' ? { end: true, index: sent } : { index: x, message: { n: x } } });
        for (const batch of arrival.every(Array.isArray) ? arrival : [arrival]) window.__HOST_INTERNALS__.deliver(JSON.stringify(batch.map(item)));
        window.__HOST_INTERNALS__.deliver(JSON.stringify([{ kind: 'channel', id, message: { index: sent, message: 'stray' } }]));
        return got;
      },
      { arrival, sent },
    );
    const expected = flat.map((x) => (x === 'end' ? { end: true, index: sent } : { index: x, message: { n: x } }));
    assert.deepEqual(got, expected, name);
  }
  await page.close();
});

test('a batch sent behind one the page could not read is left out, and the resent ones go through', async () => {
  const page = await env.newPage({ fakeHost: true });
  const result = await page.evaluate(() => {
    const got = [];
    const ch = new window.__HOST__.Channel((m) => got.push(m.index));
    const id = Number(ch.toJSON().split(':')[1]);
    const batch = (...ns) => JSON.stringify(ns.map((n) => ({ kind: 'channel', id, message: { index: n, message: n } })));
    // [text, batch id, the batch in flight before it]: the shell's evaluations in the order sent.
    const calls = [
      [batch(0), 1, 0],
      ['[{"kind":', 2, 1],
      [batch(1), 3, 2],
      [batch(2), 4, 3],
      [batch(1), 5, 0],
      [batch(2), 6, 5],
      [batch(3), 7, 6],
      [batch(4)],
    ];
    const answers = calls.map((args) => {
      try {
        return String(window.__HOST_INTERNALS__.deliver(...args));
      } catch (e) {
        return e.name;
      }
    });
    return { got, answers };
  });
  assert.deepEqual(result.answers, ['undefined', 'SyntaxError', 'false', 'false', 'undefined', 'undefined', 'undefined', 'undefined']);
  assert.deepEqual(result.got, [0, 1, 2, 3, 4]);
  await page.close();
});
