// Fake desktop host for plain-browser tests: a stand-in for the web view's message handler, in
// front of the real page library (shell/js/core.js, which tests/fakehost/index.mjs appends to this
// script). Commands arrive as the library posts them; answers and rejections go back as the shell
// gives them; host events and channel records reach the page through the library's deliver, as
// the shell's batches do.
//
// It records the page's commands and emitted events, answers commands from a script the test
// sets, emits host events, and runs stream_sse_request over fetch, delivering raw channel records
// {index, message} and then {end: true, index} before answering null; cancel_sse_request ends
// the channel's fetch, and its stream call rejects as the shell's does. The library's own calls
// for listening and for window and app facts are answered from `state` and not recorded.
(() => {
  if (window.__fakeHost) return;
  const KEY = '__FAKE_HOST_KEY__';
  const label = 'main';
  const subscriptions = new Map(); // event name -> listens not yet undone

  const state = {
    commands: [], // {cmd, args}
    emitted: [], // {event, payload, target}
    raw: [], // {id, raw} as delivered
    script: {}, // cmd -> value | {__error: text} | (args) => value
    // Optional reorderer for channel records: (records) => records; when set, a stream is
    // collected in full and delivered in the returned order.
    channelOrder: null,
    window: {
      outerPosition: { x: 100, y: 80 },
      outerSize: { width: 413, height: 160 },
      scaleFactor: 1,
      currentMonitor: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } }, scaleFactor: 1 },
    },
    app: { name: 'Quorel', version: '0.1.0', identifier: 'com.tessaly.quorel' },
  };

  const toPage = (items) => window.__HOST_INTERNALS__.deliver(JSON.stringify(items));

  // As the shell sends an event: to every window (here the one), with the sender's label or null.
  function emitToPage(name, payload, source) {
    toPage([{ kind: 'event', event: name, payload: payload === undefined ? null : payload, windowLabel: source }]);
  }

  function sendRaw(id, raw) {
    state.raw.push({ id, raw });
    toPage([{ kind: 'channel', id, message: raw }]);
  }

  const channelIdOf = (value) => {
    const m = /^__channel__:(\d+)$/.exec(String(value ?? ''));
    if (!m) throw 'invalid channel argument';
    return Number(m[1]);
  };

  const running = new Map(); // channel id -> the fetch's AbortController

  async function streamSse(args) {
    const id = channelIdOf(args.onEvent);
    const cancel = new AbortController();
    running.set(id, cancel);
    try {
      return await relay(id, args, cancel.signal);
    } finally {
      if (running.get(id) === cancel) running.delete(id);
    }
  }

  async function relay(id, args, signal) {
    const gaveUp = 'HTTP request failed: the page gave up on the stream';
    const headers = { 'Content-Type': 'application/json', Accept: 'text/event-stream' };
    if (args.authToken) headers.Authorization = 'Bearer ' + args.authToken;
    let response;
    try {
      response = await fetch(args.url, { method: 'POST', headers, body: args.body, signal });
    } catch (err) {
      if (signal.aborted) throw gaveUp;
      throw 'HTTP request failed: ' + (err && err.message ? err.message : String(err));
    }
    if (response.status < 200 || response.status > 299) {
      throw 'HTTP ' + response.status + ': ' + (await response.text());
    }
    const records = [];
    let index = 0;
    const push = (raw) => (state.channelOrder ? records.push(raw) : sendRaw(id, raw));
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    const takeLines = (final) => {
      const parts = buffer.split(/\r?\n/);
      buffer = final ? '' : parts.pop();
      for (const line of parts) {
        if (!line.startsWith('data: ')) continue;
        let value;
        try {
          value = JSON.parse(line.slice(6));
        } catch {
          continue;
        }
        push({ index: index++, message: value });
      }
    };
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, { stream: true });
        takeLines(false);
      }
      buffer += decoder.decode();
      if (buffer) buffer += '\n';
      takeLines(true);
    } catch {
      // A broken read ends the stream like the end of the answer does.
    }
    if (signal.aborted) {
      push({ end: true, index });
      throw gaveUp;
    }
    push({ end: true, index });
    if (state.channelOrder) for (const raw of state.channelOrder(records)) sendRaw(id, raw);
    return null;
  }

  const text = (v) => (typeof v === 'string' ? v : null);
  // The browser's own clipboard read, taken before the page library puts the shell's in its place:
  // it stands in for the desktop's clipboard the shell reads.
  const browserReadText = navigator.clipboard?.readText?.bind(navigator.clipboard);
  // The library's own calls, answered as the shell's facilities answer them.
  const facilities = {
    __shell_clipboard_text: async () => (browserReadText ? await browserReadText() : ''),
    'event.listen': (args) => {
      if (!text(args.event)) throw 'invalid event name';
      subscriptions.set(args.event, (subscriptions.get(args.event) ?? 0) + 1);
      return null;
    },
    'event.unlisten': (args) => {
      if (!text(args.event)) throw 'invalid event name';
      subscriptions.set(args.event, Math.max(0, (subscriptions.get(args.event) ?? 0) - 1));
      return null;
    },
    'window.outer_position': () => state.window.outerPosition,
    'window.outer_size': () => state.window.outerSize,
    'window.scale_factor': () => state.window.scaleFactor,
    'window.current_monitor': () => state.window.currentMonitor,
    'app.name': () => state.app.name,
    'app.version': () => state.app.version,
    'app.identifier': () => state.app.identifier,
  };

  async function command(cmd, args) {
    if (cmd in facilities) return facilities[cmd](args);
    state.commands.push({ cmd, args });
    if (cmd === 'event.emit' || cmd === 'event.emit_to') {
      if (!text(args.event)) throw 'invalid event name';
      const target = cmd === 'event.emit_to' ? text(args.target) : null;
      if (cmd === 'event.emit_to' && target === null) throw 'invalid target';
      state.emitted.push({ event: args.event, payload: args.payload, target });
      if (target === null || target === label) emitToPage(args.event, args.payload, label);
      return null;
    }
    if (cmd === 'window.start_dragging') return null;
    if (cmd === 'stream_sse_request' && !(cmd in state.script)) return streamSse(args);
    if (cmd === 'cancel_sse_request' && !(cmd in state.script)) {
      running.get(channelIdOf(args.onEvent))?.abort();
      return null;
    }
    const answer = state.script[cmd];
    if (typeof answer === 'function') return answer(args);
    if (answer && typeof answer === 'object' && '__error' in answer) throw answer.__error;
    return answer;
  }

  // The web view's message handler: one JSON text in, a promise of the answer's JSON text out,
  // or a rejection carrying the host's text as its message.
  const handler = {
    postMessage(message) {
      return (async () => {
        const { key, cmd, args } = JSON.parse(message);
        if (key !== KEY) throw 'invalid key';
        const value = await command(cmd, args ?? {});
        return JSON.stringify(value === undefined ? null : value);
      })().catch((error) => {
        throw new Error(typeof error === 'string' ? error : String(error && error.message ? error.message : error));
      });
    },
  };
  window.webkit = { messageHandlers: { __host__: handler } };

  // Test-side controls.
  window.__fakeHost = {
    state,
    setScript(script) {
      Object.assign(state.script, script);
    },
    /** An event as the host would emit it to every window. */
    hostEmit(name, payload) {
      emitToPage(name, payload, null);
    },
    sendRaw,
    listenerCount: (name) => subscriptions.get(name) ?? 0,
  };
})();
