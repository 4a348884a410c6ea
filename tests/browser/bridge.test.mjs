// The page side of the host bridge in Chromium, over the fake host of tests/fakehost.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, idTokenFor } from './harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

let env;
before(async () => {
  env = await setUp();
});
after(() => env?.stop());

test('commands, events and the current window', async () => {
  const page = await env.newPage({ fakeHost: true });
  const out = await page.evaluate(async () => {
    const { bridge } = window.__quorelTest;
    window.__fakeHost.setScript({
      greet: (args) => `Hello, ${args.name}!`,
      update_global_shortcut: { __error: 'Failed to register shortcut: HotKey already registered: Shift+X' },
    });
    const greeting = await bridge.invokeCommand('greet', { name: 'Asha' });
    const refused = await bridge.invokeCommand('update_global_shortcut', { modifiers: ['SHIFT'], code: 'KeyX' }).catch((e) => e);
    const got = [];
    const off = await bridge.listenEvent('open-report-with-validation', (e) => got.push(e.payload));
    window.__fakeHost.hostEmit('open-report-with-validation', { report_id: 42, open_validation: true });
    await bridge.emitEvent('report-generated');
    await bridge.emitEvent('templates-updated', { id: 3 });
    off();
    window.__fakeHost.hostEmit('open-report-with-validation', { report_id: 43, open_validation: false });
    const w = bridge.currentHostWindow();
    return {
      inside: bridge.isInsideHostShell(),
      online: navigator.onLine,
      greeting,
      refused,
      got,
      size: await w.outerSize(),
      commands: window.__fakeHost.state.commands,
    };
  });
  assert.equal(out.inside, true);
  assert.equal(out.greeting, 'Hello, Asha!');
  assert.equal(out.refused, 'Failed to register shortcut: HotKey already registered: Shift+X');
  assert.deepEqual(out.got, [{ report_id: 42, open_validation: true }]);
  assert.deepEqual(out.size, { width: 413, height: 160 });
  assert.deepEqual(out.commands.map((c) => c.cmd), ['greet', 'update_global_shortcut', 'event.emit', 'event.emit']);
  assert.deepEqual(out.commands[3].args, { event: 'templates-updated', payload: { id: 3 } });
  // The page library sends an event without a payload with a null one, as the shell passes it on.
  assert.deepEqual(out.commands[2].args, { event: 'report-generated', payload: null });
  await page.close();
});

test('a stream relayed over a channel reaches the handler in order, also when delivered out of order', async () => {
  const r = seedUsers[0];
  const token = await idTokenFor(env.standins.urls.identity, r.email, r.password);
  const page = await env.newPage({ fakeHost: true });
  const run = (order) =>
    page.evaluate(
      async ({ url, token, order }) => {
        const { bridge } = window.__quorelTest;
        // Swap neighbours and put the end marker first: worst case for the page's ordering.
        window.__fakeHost.state.channelOrder =
          order === 'shuffled'
            ? (records) => {
                const end = records.pop();
                const out = [];
                for (let i = 0; i < records.length; i += 2) out.push(...records.slice(i, i + 2).reverse());
                return [end, ...out];
              }
            : null;
        const got = [];
        const ch = new bridge.HostChannel((m) => got.push(m));
        const events = [1, 2, 3, 4, 5].map((n) => ({ event: 'observation_line', data: { n } }));
        const answer = await bridge.invokeCommand('stream_sse_request', {
          url,
          body: JSON.stringify({ events: [...events, { event: 'done', data: {} }] }),
          authToken: token,
          onEvent: ch,
        });
        await ch.whenClosed();
        const sent = window.__fakeHost.state.commands.at(-1).args.onEvent;
        return { answer, got, released: ch.released, sent, raw: window.__fakeHost.state.raw.filter((x) => `__channel__:${x.id}` === sent).map((x) => x.raw.index) };
      },
      { url: env.standins.urls.backend + '/api/test/faults/sse', token, order },
    );
  for (const order of ['in-order', 'shuffled']) {
    const out = await run(order);
    assert.equal(out.answer, null);
    assert.deepEqual(out.got.map((m) => m.data.n ?? m.event), [1, 2, 3, 4, 5, 'done'], order);
    assert.equal(out.released, true);
    assert.match(out.sent, /^__channel__:\d+$/);
    if (order === 'shuffled') assert.deepEqual(out.raw, [6, 1, 0, 3, 2, 5, 4]);
  }
  const failed = await page.evaluate(async (url) => {
    const { bridge } = window.__quorelTest;
    const ch = new bridge.HostChannel(() => {});
    return bridge.invokeCommand('stream_sse_request', { url, body: '{}', authToken: null, onEvent: ch }).catch((e) => e);
  }, env.standins.urls.backend + '/api/test/faults/sse');
  assert.match(failed, /^HTTP 401: /);
  await page.close();
});

test('start-up registration and the Alt-key handler with real key presses', async () => {
  const page = await env.newPage({ fakeHost: true });
  await page.evaluate(() => {
    const T = window.__quorelTest;
    localStorage.setItem('quorel_ptt_shortcut', JSON.stringify({ modifiers: [], code: 'F8', display: 'F8' }));
    T.registerShortcutsAtStartup();
    window.__removeAlt = T.bridge.installAltTapHandler();
  });
  await page.keyboard.press('Alt');
  await page.keyboard.down('Alt');
  await page.keyboard.press('KeyC');
  await page.keyboard.up('Alt');
  await page.keyboard.down('Alt');
  await page.keyboard.press('KeyV');
  await page.keyboard.up('Alt');
  const out = await page.evaluate(() => window.__fakeHost.state);
  assert.deepEqual(
    out.commands.filter((c) => !c.cmd.startsWith('event.')).map((c) => [c.cmd, c.args]),
    [
      ['update_global_shortcut', { modifiers: ['SHIFT'], code: 'KeyX' }],
      ['update_ptt_shortcut', { modifiers: [], code: 'F8' }],
    ],
  );
  assert.deepEqual(out.emitted.map((e) => e.event), ['floater-option-tap', 'floater-generate']);
  await page.close();
});

test('inside the host the online flag reads true, so a lost network shows as an unreachable back-end', async () => {
  const page = await env.newPage({ fakeHost: true });
  await page.context().setOffline(true);
  try {
    const out = await page.evaluate(async () => {
      const T = window.__quorelTest;
      const before = navigator.onLine;
      T.bridge.forceOnlineInsideHost();
      const err = await new T.ApiClient('http://127.0.0.1:9/agentic').get('/health').catch((e) => T.errorFields(e));
      return { before, after: navigator.onLine, err };
    });
    assert.equal(out.before, false);
    assert.equal(out.after, true);
    assert.equal(out.err.message, 'Unable to connect to server');
    assert.equal(out.err.isBackendDown, true);
  } finally {
    await page.context().setOffline(false);
    await page.close();
  }
});
