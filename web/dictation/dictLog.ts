// Dictation trace: "[DICT:tag] +Nms  msg" to the console and the host's standard output, only
// when the dictation-metrics switch is on. Values are traced by their size only, so dictated
// text never reaches a log whatever a caller passes.
import { useEffect, useRef } from 'react';
import { dictationMetricsEnabled } from './settings';

const clock = (): number =>
  typeof performance !== 'undefined' && typeof performance.now === 'function' ? performance.now() : Date.now();

let epoch = clock();
let enabledOverride: boolean | null = null;
type Sink = (line: string) => void;
let hostSink: Sink | null = null;

/** Restarts the trace's millisecond count (a new press). */
export function resetTraceEpoch(): void {
  epoch = clock();
}

export function traceEnabled(): boolean {
  return enabledOverride ?? dictationMetricsEnabled();
}

/** Tests switch the trace on or off, and may catch what goes to the host. */
export function setTraceOptions(opts: { enabled?: boolean | null; hostSink?: Sink | null }): void {
  if (opts.enabled !== undefined) enabledOverride = opts.enabled;
  if (opts.hostSink !== undefined) hostSink = opts.hostSink;
}

async function toHost(line: string): Promise<void> {
  if (hostSink) {
    hostSink(line);
    return;
  }
  const { invokeCommand } = await import('../core/bridge');
  await invokeCommand('log_to_terminal', { message: line });
}

/**
 * What a trace may say about a value: its size, never its text. Callers pass transcripts and
 * finals here, and the trace goes to the console and the host's standard output.
 */
export function describeValue(value: unknown): string {
  const one = (v: unknown): string => {
    if (typeof v === 'string') return `${v.length} chars`;
    if (typeof v === 'number' || typeof v === 'boolean' || v === null || v === undefined) return String(v);
    if (Array.isArray(v)) return `${v.length} items`;
    return typeof v;
  };
  if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
    const parts = Object.entries(value as Record<string, unknown>).map(([k, v]) => `${k}: ${one(v)}`);
    return `{${parts.join(', ')}}`;
  }
  return `(${one(value)})`;
}

/** Writes one line to the console and the host; failures are ignored. */
export function traceLine(line: string, value?: unknown): void {
  if (!traceEnabled()) return;
  const out = value === undefined ? line : `${line} ${describeValue(value)}`;
  console.log(out);
  toHost(out).catch(() => {});
}

export function dictLog(tag: string, message: string, value?: unknown): void {
  if (!traceEnabled()) return;
  const ms = Math.round(clock() - epoch);
  traceLine(`[DICT:${tag}] +${ms}ms  ${message}`, value);
}

/** Traces the calling component's renders per second while the trace is on. */
export function useRenderRateLog(label: string, enabled = true): void {
  const count = useRef(0);
  count.current += 1;
  useEffect(() => {
    if (!enabled || !traceEnabled()) return;
    const timer = setInterval(() => {
      if (count.current > 0) dictLog('render', `${label} renders/sec: ${count.current}`);
      count.current = 0;
    }, 1000);
    return () => clearInterval(timer);
  }, [label, enabled]);
}
