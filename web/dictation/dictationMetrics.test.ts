import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDictationMetrics } from './dictationMetrics';
import { dictLog, setTraceOptions } from './dictLog';

function rig() {
  let t = 1000;
  const queued: Array<{ type: string; phase: string; payload: Record<string, unknown> }> = [];
  const metrics = createDictationMetrics({
    now: () => t,
    sink: { enqueueRaw: (type, phase, payload) => queued.push({ type, phase, payload }) },
  });
  return { metrics, queued, advance: (ms: number) => (t += ms) };
}

afterEach(() => {
  setTraceOptions({ enabled: null, hostSink: null });
  vi.restoreAllMocks();
});

describe('dictationMetrics', () => {
  it('measures each metric once per press and queues every delta', () => {
    const { metrics, queued, advance } = rig();
    metrics.firstInterim(); // before any press: used up, nothing measured
    metrics.pressStart();
    advance(120.4);
    metrics.socketOpen();
    advance(200);
    metrics.firstInterim();
    metrics.firstInterim();
    advance(300);
    metrics.firstFinal();
    metrics.firstFinal();
    metrics.stopStart();
    advance(40.6);
    metrics.tornDown();
    metrics.pressStart();
    advance(10);
    metrics.firstInterim();
    expect(queued.map((q) => [q.type, q.phase, q.payload.metric, q.payload.ms])).toEqual([
      ['dictation_timing', 'stt', 'press→socket-open', 120],
      ['dictation_timing', 'stt', 'press→first-interim', 320],
      ['dictation_timing', 'stt', 'press→first-final', 620],
      ['dictation_timing', 'stt', 'stop→torn-down', 41],
      ['dictation_timing', 'stt', 'press→first-interim', 10],
    ]);
  });

  it('measures nothing without a mark', () => {
    const { metrics, queued } = rig();
    metrics.socketOpen();
    metrics.tornDown();
    expect(queued).toEqual([]);
  });

  it('with the switch off: no trace lines and no host call, but the timings are queued', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const host: string[] = [];
    setTraceOptions({ enabled: false, hostSink: (l) => host.push(l) });
    const { metrics, queued, advance } = rig();
    metrics.pressStart();
    advance(5);
    metrics.socketOpen();
    dictLog('floater', 'pressed');
    expect(log).not.toHaveBeenCalled();
    expect(host).toEqual([]);
    expect(queued).toHaveLength(1);
  });

  it('with the switch on: the trace lines go to the console and the host', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const host: string[] = [];
    setTraceOptions({ enabled: true, hostSink: (l) => host.push(l) });
    const { metrics, advance } = rig();
    metrics.pressStart();
    advance(42);
    metrics.socketOpen();
    dictLog('floater', 'state', { mode: 'warm', count: 2 });
    dictLog('floater', 'plain', 'text');
    expect(host[0]).toBe('[dictation-metrics] ▶ press');
    expect(host[1]).toBe('[dictation-metrics] press→socket-open: +42ms');
    expect(host[2]).toMatch(/^\[DICT:floater\] \+\d+ms {2}state \{mode: 4 chars, count: 2\}$/);
    expect(host[3]).toMatch(/^\[DICT:floater\] \+\d+ms {2}plain \(4 chars\)$/);
    expect(log).toHaveBeenCalledTimes(4);
  });

  it('never writes a traced text itself, to the console or the host: only its size', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const host: string[] = [];
    setTraceOptions({ enabled: true, hostSink: (l) => host.push(l) });
    const spoken = 'Patient John Smith, left breast mass';
    dictLog('final', 'new part', spoken);
    dictLog('final', 'parts', [spoken, spoken]);
    dictLog('final', 'event', { transcript: spoken, isFinal: true, nested: { transcript: spoken } });
    const written = [...host, ...log.mock.calls.flat().map(String)];
    expect(written.length).toBeGreaterThan(0);
    for (const line of written) expect(line).not.toMatch(/John|breast/);
    expect(host).toEqual([
      expect.stringMatching(/new part \(36 chars\)$/),
      expect.stringMatching(/parts \(2 items\)$/),
      expect.stringMatching(/event \{transcript: 36 chars, isFinal: true, nested: object\}$/),
    ]);
  });
});
