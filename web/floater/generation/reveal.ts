// The line-by-line reveal of a report while it is written: the report's opening part, then one
// more observation or impression line every 55 ms. The final text waits until the last line was
// shown, so the report never jumps ahead of its own reveal.
import { normalizeReportText } from '../text/normalizeReportText';

export const REVEAL_INTERVAL_MS = 55;

export type LoadingSection = 'observation' | 'impression' | null;

export interface RevealDeps {
  getText: () => string;
  setText: (text: string) => void;
  intervalMs?: number;
  now?: () => number;
}

const linesOf = (text: string) => (text === '' ? [] : text.split('\n'));

export function createReveal(deps: RevealDeps) {
  const interval = deps.intervalMs ?? REVEAL_INTERVAL_MS;
  const now = deps.now ?? (() => Date.now());

  let phased = false;
  let shell = '';
  let observations = '';
  let lines: string[] = [];
  let revealed = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastStepAt = -Infinity;
  let deferred: string | null = null;
  let idleWaiters: Array<() => void> = [];
  let shownWaiters: Array<{ count: number; resolve: () => void }> = [];

  const running = () => timer !== null || revealed < lines.length;

  function render() {
    const shown = lines.slice(0, revealed).join('\n');
    const text = [shell, shown].filter((part) => part !== '').join('\n\n');
    deps.setText(normalizeReportText(text));
  }

  /** Once nothing is left to reveal: the deferred final text, then whoever waits for it. */
  function wakeIdle() {
    if (running()) return;
    if (deferred !== null) {
      if (deferred !== deps.getText()) deps.setText(deferred);
      deferred = null;
    }
    const waiters = idleWaiters;
    idleWaiters = [];
    waiters.forEach((w) => w());
  }

  function wakeShown(all = false) {
    const due = shownWaiters.filter((w) => all || revealed >= w.count);
    if (due.length === 0) return;
    shownWaiters = shownWaiters.filter((w) => !due.includes(w));
    due.forEach((w) => w.resolve());
  }

  function step() {
    timer = null;
    lastStepAt = now();
    revealed = Math.min(revealed + 1, lines.length);
    render();
    wakeShown();
    if (revealed >= lines.length) {
      wakeIdle();
      return;
    }
    timer = setTimeout(step, interval);
  }

  function pump() {
    if (timer !== null || revealed >= lines.length) return;
    // A line that arrives after the reveal caught up still keeps the cadence.
    const wait = Math.max(0, lastStepAt + interval - now());
    if (wait === 0) step();
    else timer = setTimeout(step, wait);
  }

  return {
    get phased() {
      return phased;
    },
    get running() {
      return running();
    },
    get revealedCount() {
      return revealed;
    },
    get lineCount() {
      return lines.length;
    },

    shell(prose: string): void {
      phased = true;
      shell = prose;
      render();
    },

    observationLine(content: string): void {
      const line = content.trim();
      if (line === '') return;
      phased = true;
      if (lines.length === 0) lines.push('OBSERVATIONS:');
      lines.push(line);
      pump();
    },

    observationsDone(prose: string): void {
      observations = prose;
      lines = linesOf(prose);
      revealed = Math.min(revealed, lines.length);
      pump();
      wakeIdle();
    },

    impressionAdvice(prose: string): void {
      const impression = linesOf(prose);
      lines = [...linesOf(observations), ...(impression.length ? ['', ...impression] : [])];
      revealed = Math.min(revealed, lines.length);
      pump();
      wakeIdle();
    },

    /** The final text: shown now, or as soon as the last line was revealed. */
    finalText(text: string): void {
      if (running()) {
        deferred = text;
        return;
      }
      if (!phased || text !== deps.getText()) deps.setText(text);
    },

    /** Resolves once `count` lines were revealed, or at the reset. */
    whenRevealed(count: number): Promise<void> {
      if (revealed >= count) return Promise.resolve();
      return new Promise((resolve) => shownWaiters.push({ count, resolve }));
    },

    /** Resolves once nothing remains to reveal and the final text (if any) is shown. */
    whenIdle(): Promise<void> {
      if (!running()) return Promise.resolve();
      return new Promise((resolve) => idleWaiters.push(resolve));
    },

    reset(): void {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      phased = false;
      shell = observations = '';
      lines = [];
      revealed = 0;
      deferred = null;
      lastStepAt = -Infinity;
      // Whoever waited for the old reveal is let go; it checks that its run is still current.
      const waiters = idleWaiters;
      idleWaiters = [];
      waiters.forEach((w) => w());
      wakeShown(true);
    },

    dispose(): void {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

export type Reveal = ReturnType<typeof createReveal>;
