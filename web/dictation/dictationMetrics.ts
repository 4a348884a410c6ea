// Press-to-result timings. Every measured delta is queued as "dictation_timing"; the trace
// lines appear only with the metrics switch on.
import { analyticsService } from '../core/analytics';
import { resetTraceEpoch, traceLine } from './dictLog';

export interface TimingSink {
  enqueueRaw(eventType: string, phase: string, payload: Record<string, unknown>): void;
}

const clock = (): number =>
  typeof performance !== 'undefined' && typeof performance.now === 'function' ? performance.now() : Date.now();

export function createDictationMetrics(deps: { sink?: TimingSink; now?: () => number } = {}) {
  const now = deps.now ?? clock;
  const sink = (): TimingSink => deps.sink ?? analyticsService;
  let pressMark: number | null = null;
  let stopMark: number | null = null;
  let interimArmed = true;
  let finalArmed = true;

  const trace = (text: string) => traceLine(`[dictation-metrics] ${text}`);

  function measure(metric: string, mark: number | null): void {
    if (mark === null) return;
    const ms = Math.round(now() - mark);
    trace(`${metric}: +${ms}ms`);
    try {
      sink().enqueueRaw('dictation_timing', 'stt', { metric, ms });
    } catch {
      // Analytics never disturbs dictation.
    }
  }

  return {
    pressStart(): void {
      resetTraceEpoch();
      pressMark = now();
      interimArmed = true;
      finalArmed = true;
      trace('▶ press');
    },
    socketOpen(): void {
      measure('press→socket-open', pressMark);
    },
    firstInterim(): void {
      if (!interimArmed) return;
      interimArmed = false;
      measure('press→first-interim', pressMark);
    },
    firstFinal(): void {
      if (!finalArmed) return;
      finalArmed = false;
      measure('press→first-final', pressMark);
    },
    stopStart(): void {
      stopMark = now();
      trace('⏹ stop');
    },
    tornDown(): void {
      measure('stop→torn-down', stopMark);
    },
  };
}

export type DictationMetrics = ReturnType<typeof createDictationMetrics>;

export const dictationMetrics: DictationMetrics = createDictationMetrics();
