// The reading half of every event stream the host relays: token and absolute URL, one channel,
// the 10 s / 240 s watchdog, the end of the host call, and at most one terminal callback. Each
// stream family (reports, QC edits) brings only its dispatch table and its log lines.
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
}

const errorMessage = (err: unknown): string => (err instanceof Error ? err.message : String(err));

/** Resolves once the stream has ended in any way; rejects only when the host call fails. */
export async function runHostStream(deps: HostStreamDeps, options: HostStreamOptions): Promise<void> {
  const { api, invoke, now } = deps;
  const token = await api.getFirebaseToken();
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
    const finish = (event: unknown, terminal: () => void) => {
      stopWatchdog();
      finished = true;
      try {
        terminal();
      } catch (err) {
        console.error(options.log.handlerFailed, event, err);
      }
      resolve();
    };

    watchdog = setInterval(() => {
      if (finished) {
        stopWatchdog();
        return;
      }
      if (now() - idleSince > STREAM_IDLE_LIMIT_MS) {
        console.warn(...options.log.timedOut);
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
        stopWatchdog();
        if (finished) return;
        console.warn(...options.log.endedEarly);
        finish({ event: 'error', message: 'Stream ended unexpectedly' }, () => options.onError('Stream ended unexpectedly'));
      },
      (err: unknown) => {
        stopWatchdog();
        if (finished) return;
        finished = true;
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
