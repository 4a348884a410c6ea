// Fake desktop host for plain-browser tests: the same window.__HOST__ API the shell injects.
// It records commands and emitted events, answers commands from a script the test sets, emits
// host events to listeners, and runs stream_sse_request over fetch, delivering raw channel
// records {index, message} and then {end: true, index} before resolving null.
(() => {
  if (window.__HOST__) return;
  const listeners = new Map(); // name -> Set(handler)
  const channels = new Map(); // id -> Channel
  let nextChannelId = 1;
  const label = 'main';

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
  };

  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

  // `from`: the emitting window's label, null for the host's own events.
  function deliver(name, payload, from) {
    for (const handler of [...(listeners.get(name) ?? [])]) {
      try {
        handler({ event: name, payload, windowLabel: from });
      } catch (err) {
        console.error('listener failed', err);
      }
    }
  }

  function sendRaw(id, raw) {
    state.raw.push({ id, raw });
    const ch = channels.get(id);
    if (ch && typeof ch.onmessage === 'function') ch.onmessage(raw);
  }

  const channelIdOf = (value) => {
    const m = /^__channel__:(\d+)$/.exec(String(value ?? ''));
    if (!m) throw 'invalid channel argument';
    return Number(m[1]);
  };

  async function streamSse(args) {
    const id = channelIdOf(args.onEvent);
    const headers = { 'Content-Type': 'application/json', Accept: 'text/event-stream' };
    if (args.authToken) headers.Authorization = 'Bearer ' + args.authToken;
    let response;
    try {
      response = await fetch(args.url, { method: 'POST', headers, body: args.body });
    } catch (err) {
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
    push({ end: true, index });
    if (state.channelOrder) for (const raw of state.channelOrder(records)) sendRaw(id, raw);
    return null;
  }

  async function invoke(cmd, args = {}) {
    const recorded = clone(args) ?? {};
    state.commands.push({ cmd, args: recorded });
    if (cmd === 'event.emit') {
      state.emitted.push({ event: recorded.event, payload: recorded.payload, target: null });
      deliver(recorded.event, recorded.payload, label);
      return null;
    }
    if (cmd === 'stream_sse_request' && !(cmd in state.script)) return streamSse(recorded);
    const answer = state.script[cmd];
    if (typeof answer === 'function') return answer(recorded);
    if (answer && typeof answer === 'object' && '__error' in answer) throw answer.__error;
    return answer === undefined ? null : clone(answer);
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextChannelId++;
      this.onmessage = onmessage;
      channels.set(this.id, this);
    }
    toJSON() {
      return '__channel__:' + this.id;
    }
  }

  const win = {
    label,
    outerPosition: async () => clone(state.window.outerPosition),
    outerSize: async () => clone(state.window.outerSize),
    scaleFactor: async () => state.window.scaleFactor,
    currentMonitor: async () => clone(state.window.currentMonitor),
    startDragging: async () => {
      state.commands.push({ cmd: 'window.start_dragging', args: {} });
    },
  };

  window.__HOST__ = {
    invoke,
    event: {
      listen: async (name, handler) => {
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name).add(handler);
        return () => listeners.get(name)?.delete(handler);
      },
      emit: (name, payload) => invoke('event.emit', payload === undefined ? { event: name } : { event: name, payload }),
      emitTo: async (target, name, payload) => {
        state.commands.push({ cmd: 'event.emit_to', args: clone({ target, event: name, payload }) });
        state.emitted.push({ event: name, payload: clone(payload), target });
        if (target === label) deliver(name, clone(payload), label);
      },
    },
    Channel,
    window: { current: () => win },
    app: { getName: async () => 'Quorel', getVersion: async () => '0.1.0', getIdentifier: async () => 'com.tessaly.quorel' },
  };

  // Test-side controls.
  window.__fakeHost = {
    state,
    setScript(script) {
      Object.assign(state.script, script);
    },
    /** An event as the host would emit it to every window. */
    hostEmit(name, payload) {
      deliver(name, clone(payload), null);
    },
    sendRaw,
    channelIds: () => [...channels.keys()],
    listenerCount: (name) => listeners.get(name)?.size ?? 0,
  };
})();
