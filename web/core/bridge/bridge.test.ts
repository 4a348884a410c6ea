import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChannelSequencer, HostChannel } from './channel';
import { installAltTapHandler } from './altTap';
import { forceOnlineInsideHost, installMediaDevicesShim } from './adaptations';
import { isInsideHostShell, listenEvent } from './host';

type Raw = { index: number; message: string } | { end: true; index: number };
const msg = (index: number): Raw => ({ index, message: `m${index}` });
const end = (index: number): Raw => ({ end: true, index });

describe('channel ordering', () => {
  it.each<[string, Raw[], string[], number | null]>([
    ['reordered 1, 0, 2 then end 3', [msg(1), msg(0), msg(2), end(3)], ['m0', 'm1', 'm2'], 4],
    ['end before the last message', [msg(0), msg(1), end(3), msg(2)], ['m0', 'm1', 'm2'], 4],
    ['end first of all', [end(2), msg(1), msg(0)], ['m0', 'm1'], 3],
    ['no messages', [end(0)], [], 1],
    ['nothing after release', [msg(0), end(1), msg(1), msg(2)], ['m0'], 2],
    ['duplicate and malformed indexes are dropped', [msg(0), msg(0), { index: -1, message: 'x' }, msg(1)], ['m0', 'm1'], null],
    ['gap keeps waiting', [msg(0), msg(2), end(3)], ['m0'], null],
  ])('%s', (_name, input, expected, releasedAfter) => {
    const got: string[] = [];
    let releasedAt: number | null = null;
    let pushed = 0;
    const seq = new ChannelSequencer<string>(
      (m) => got.push(m),
      () => (releasedAt = pushed),
    );
    for (const raw of input) {
      pushed += 1;
      seq.push(raw);
    }
    expect(got).toEqual(expected);
    expect(releasedAt).toBe(releasedAfter);
  });

  it('HostChannel over the shell channel serialises to its id and detaches at release', async () => {
    let deliver!: (raw: Raw) => void;
    class FakeChannel {
      onmessage: (raw: Raw) => void;
      constructor(cb: (raw: Raw) => void) {
        this.onmessage = cb;
        deliver = (raw) => this.onmessage(raw);
      }
      toJSON() {
        return '__channel__:7';
      }
    }
    window.__HOST__ = { Channel: FakeChannel } as never;
    const got: string[] = [];
    const ch = new HostChannel<string>((m) => got.push(m));
    expect(JSON.stringify({ onEvent: ch })).toBe('{"onEvent":"__channel__:7"}');
    deliver(msg(1));
    deliver(msg(0));
    deliver(end(2));
    await ch.whenClosed();
    deliver(msg(2));
    expect(got).toEqual(['m0', 'm1']);
    expect(ch.released).toBe(true);
    delete window.__HOST__;
  });
});

describe('Alt-key handler', () => {
  let emitted: string[];
  let remove: () => void;
  beforeEach(() => {
    emitted = [];
    window.__HOST__ = { event: { emit: async (name: string) => void emitted.push(name) } } as never;
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0)');
    remove = installAltTapHandler();
  });
  afterEach(() => {
    remove();
    vi.restoreAllMocks();
    delete window.__HOST__;
  });

  const down = (code: string, opts: KeyboardEventInit = {}) =>
    window.dispatchEvent(new KeyboardEvent('keydown', { code, key: code.startsWith('Alt') ? 'Alt' : code, cancelable: true, ...opts }));
  const up = (code: string, opts: KeyboardEventInit = {}) =>
    window.dispatchEvent(new KeyboardEvent('keyup', { code, key: code.startsWith('Alt') ? 'Alt' : code, cancelable: true, ...opts }));
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it.each<[string, () => void, string[]]>([
    ['a clean tap', () => (down('AltLeft', { altKey: true }), up('AltLeft')), ['floater-option-tap']],
    ['Alt + C', () => (down('AltLeft', { altKey: true }), down('KeyC', { altKey: true }), up('KeyC', { altKey: true }), up('AltLeft')), ['floater-generate']],
    ['Alt + another key', () => (down('AltRight', { altKey: true }), down('KeyV', { altKey: true }), up('AltRight')), []],
    ['auto-repeat keeps the other-key flag', () => (down('AltLeft', { altKey: true }), down('KeyV', { altKey: true }), down('AltLeft', { altKey: true, repeat: true }), up('AltLeft')), []],
    ['C without Alt held', () => down('KeyC'), []],
    ['two taps', () => (down('AltLeft'), up('AltLeft'), down('AltLeft'), up('AltLeft')), ['floater-option-tap', 'floater-option-tap']],
  ])('%s', async (_name, keys, expected) => {
    keys();
    await flush();
    expect(emitted).toEqual(expected);
  });

  it('suppresses the browser default for Alt and Alt + C', () => {
    const e = new KeyboardEvent('keydown', { code: 'AltLeft', key: 'Alt', cancelable: true });
    window.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    const c = new KeyboardEvent('keydown', { code: 'KeyC', key: 'c', altKey: true, cancelable: true });
    window.dispatchEvent(c);
    expect(c.defaultPrevented).toBe(true);
  });

  it('installs nothing on macOS', async () => {
    remove();
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh)');
    remove = installAltTapHandler();
    down('AltLeft');
    up('AltLeft');
    await flush();
    expect(emitted).toEqual([]);
  });
});

describe('host detection and load-time adaptations', () => {
  afterEach(() => {
    delete window.__HOST__;
    delete window.__HOST_METADATA__;
    vi.restoreAllMocks();
    // jsdom's own onLine getter lives on the prototype.
    delete (navigator as unknown as Record<string, unknown>).onLine;
    delete (navigator as unknown as Record<string, unknown>).mediaDevices;
  });

  it('detects the host by its globals or its user agent', () => {
    expect(isInsideHostShell()).toBe(false);
    window.__HOST_METADATA__ = {};
    expect(isInsideHostShell()).toBe(true);
    delete window.__HOST_METADATA__;
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 AppleWebKit QuorelHost/0.1');
    expect(isInsideHostShell()).toBe(true);
  });

  it('forces the online flag inside the host, or when the browser is offline at load', () => {
    // Outside the host and online at load: the flag keeps following the browser.
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(true);
    forceOnlineInsideHost();
    online.mockReturnValue(false);
    expect(navigator.onLine).toBe(false);
    online.mockRestore();
    delete (navigator as unknown as Record<string, unknown>).onLine;

    // Outside the host but offline at load: it reads true from then on.
    const offline = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    forceOnlineInsideHost();
    expect(navigator.onLine).toBe(true);
    offline.mockRestore();
    delete (navigator as unknown as Record<string, unknown>).onLine;

    // Inside the host, whatever the browser says.
    window.__HOST__ = {} as never;
    const inside = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(true);
    forceOnlineInsideHost();
    inside.mockReturnValue(false);
    expect(navigator.onLine).toBe(true);
  });

  it('gives the host web view a media-devices facility when it has none', async () => {
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: undefined });
    window.__HOST__ = {} as never;
    installMediaDevicesShim();
    await expect(navigator.mediaDevices.enumerateDevices()).resolves.toEqual([]);
    await expect(navigator.mediaDevices.getUserMedia({ audio: true })).rejects.toThrow(
      'Microphone access is not available in this web view',
    );
  });

  it('listenEvent outside the host resolves with an unsubscribe that does nothing, twice', async () => {
    const handler = vi.fn();
    const off = await listenEvent('floater-mic-toggle', handler);
    expect(() => {
      off();
      off();
    }).not.toThrow();
    expect(handler).not.toHaveBeenCalled();
  });

  it("listenEvent inside the host hands on the host's own unsubscribe", async () => {
    const unlisten = vi.fn();
    const listen = vi.fn(async () => unlisten);
    window.__HOST__ = { event: { listen } } as never;
    const handler = () => {};
    const off = await listenEvent('floater-mic-toggle', handler);
    expect(listen).toHaveBeenCalledWith('floater-mic-toggle', handler);
    off();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });
});
