// The reading half of every event stream the host relays: token and absolute URL, one channel,
// the 10 s / 240 s watchdog, the end of the host call, and at most one terminal callback. A
// stream the page gives up on (its watchdog, a newer stream on its URL, its owner's signal) is
// cancelled in the host. Each stream family (reports, QC edits) brings only its dispatch table
// and its log lines.
import type { StreamEvent } from './reportTypes';

export const STREAM_WATCHDOG_INTERVAL_MS = 10_000;
export const STREAM_IDLE_LIMIT_MS = 240_000;

export interface HostStreamDeps {
  api: { getBaseUrl(): string; getFirebaseToken(): Promise<string | null> };
  invoke: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  createChannel: () => { onmessage: (message: StreamEvent) => void; toJSON(): string };
  now: () => number;
}

export interface HostStreamOptions {
  path: string;
  body: unknown;
  /**
   * Handles one event. Answers a callback for an event that ends the stream; the callback runs
   * after the stream is marked finished. Throwing is caught and logged.
   */
  dispatch: (event: StreamEvent, data: Record<string, unknown>) => (() => void) | void;
  onError: (message: string) => void;
  log: {
    /** Console lines (their arguments) for silence and for an end without a terminal event. */
    timedOut: unknown[];
    endedEarly: unknown[];
    /** First argument of the line logged when a handler throws. */
    handlerFailed: string;
  };
  /**
   * Aborted when the stream's owner goes (its panel closed, its run replaced): the stream ends
   * in the host and resolves without a word to the owner.
   */
  signal?: AbortSignal;
}

const errorMessage = (err: unknown): string => (err instanceof Error ? err.message : String(err));

/** The unfinished stream of each URL in this window: a new one on the same URL replaces it. */
const unfinished = new Map<string, () => void>();

/** Resolves once the stream has ended in any way; rejects only when the host call fails. */
export async function runHostStream(deps: HostStreamDeps, options: HostStreamOptions): Promise<void> {
  const { api, invoke, now } = deps;
  const { signal } = options;
  if (signal?.aborted) return;
  const token = await api.getFirebaseToken();
  if (signal?.aborted) return;
  const url = api.getBaseUrl() + options.path;
  const channel = deps.createChannel();
  let finished = false;
  let idleSince = now();

  return new Promise<void>((resolve, reject) => {
    let watchdog: ReturnType<typeof setInterval> | undefined;
    const stopWatchdog = () => {
      if (watchdog !== undefined) clearInterval(watchdog);
      watchdog = undefined;
    };
    const markFinished = () => {
      stopWatchdog();
      finished = true;
      signal?.removeEventListener('abort', giveUp);
      if (unfinished.get(url) === giveUp) unfinished.delete(url);
    };
    const finish = (event: unknown, terminal: () => void) => {
      markFinished();
      try {
        terminal();
      } catch (err) {
        console.error(options.log.handlerFailed, event, err);
      }
      resolve();
    };
    // The host ends a stream the page no longer reads, so that it frees its place there.
    const cancelInHost = () => {
      invoke('cancel_sse_request', { onEvent: channel }).catch((err: unknown) => console.error('Failed to cancel stream:', err));
    };
    // A newer stream on the same URL has taken over, or the owner has gone: this one ends without
    // a word to its caller, which has moved on.
    const giveUp = () => {
      if (finished) return;
      markFinished();
      cancelInHost();
      resolve();
    };
    unfinished.get(url)?.();
    unfinished.set(url, giveUp);
    signal?.addEventListener('abort', giveUp, { once: true });

    watchdog = setInterval(() => {
      if (finished) {
        stopWatchdog();
        return;
      }
      if (now() - idleSince > STREAM_IDLE_LIMIT_MS) {
        console.warn(...options.log.timedOut);
        cancelInHost();
        finish({ event: 'error', message: 'Stream timed out' }, () => options.onError('Stream timed out'));
      }
    }, STREAM_WATCHDOG_INTERVAL_MS);

    channel.onmessage = (message: StreamEvent) => {
      if (finished) return;
      idleSince = now();
      const e = (message ?? {}) as StreamEvent;
      const data = (e.data ?? {}) as Record<string, unknown>;
      try {
        const terminal = options.dispatch(e, data);
        if (terminal) finish(e, terminal);
      } catch (err) {
        console.error(options.log.handlerFailed, e, err);
      }
    };

    invoke('stream_sse_request', { url, body: JSON.stringify(options.body), authToken: token ?? null, onEvent: channel }).then(
      () => {
        if (finished) return;
        console.warn(...options.log.endedEarly);
        finish({ event: 'error', message: 'Stream ended unexpectedly' }, () => options.onError('Stream ended unexpectedly'));
      },
      (err: unknown) => {
        if (finished) return;
        markFinished();
        try {
          options.onError(errorMessage(err));
        } catch (handlerErr) {
          console.error(options.log.handlerFailed, { event: 'error' }, handlerErr);
        }
        reject(err);
      },
    );
  });
}
