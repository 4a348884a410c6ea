// Alt taps into start and stop: two taps within 350 ms start dictation, a lone tap stops it
// 350 ms later. The same tap can arrive twice, from the host's hook and from the focused page's
// own handler, each source once per tap: a delivery that answers a tap another source delivered
// in the last second is that tap again. On a busy machine the two copies can come hundreds of
// milliseconds apart, and two real taps closer together than their copies, so arrival times
// alone cannot tell a copy from a tap.

export const DOUBLE_TAP_MS = 350;
export const ECHO_MS = 1000;

export interface TapHandlers {
  onTapStart: () => void;
  onTapStop: () => void;
}

export interface TapClock {
  now: () => number;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (id: unknown) => void;
}

const defaultClock: TapClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

export function createTapTimer(handlers: TapHandlers, clock: TapClock = defaultClock) {
  let lastCounted = 0;
  let pending: unknown = null;
  // Recent counted taps and the sources that delivered each.
  let recent: Array<{ at: number; sources: Set<string> }> = [];

  const cancelPending = () => {
    if (pending !== null) clock.clearTimeout(pending);
    pending = null;
  };

  return {
    /** `source`: "hook" for the host's keyboard hook, else the label of the emitting window. */
    tap(source: string): 'duplicate' | 'double' | 'single' {
      const t = clock.now();
      recent = recent.filter((r) => t - r.at < ECHO_MS);
      const answered = recent.find((r) => !r.sources.has(source));
      if (answered) {
        answered.sources.add(source);
        return 'duplicate';
      }
      recent.push({ at: t, sources: new Set([source]) });
      if (lastCounted !== 0 && t - lastCounted < DOUBLE_TAP_MS) {
        lastCounted = 0;
        cancelPending();
        handlers.onTapStart();
        return 'double';
      }
      lastCounted = t;
      cancelPending();
      pending = clock.setTimeout(() => {
        pending = null;
        handlers.onTapStop();
      }, DOUBLE_TAP_MS);
      return 'single';
    },
    dispose: cancelPending,
  };
}
