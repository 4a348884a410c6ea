// One event's subscribers: a subscriber that throws is logged and never stops the others, and
// one that unsubscribes while an event goes out still gets that event.
import type { DictationError, RecordingStateEvent, TranscriptEvent, Unsubscribe } from './types';

export class Subscribers<E> {
  private readonly callbacks = new Set<(e: E) => void>();

  add(cb: (e: E) => void): Unsubscribe {
    this.callbacks.add(cb);
    return () => {
      this.callbacks.delete(cb);
    };
  }

  emit(e: E): void {
    for (const cb of [...this.callbacks]) guarded(() => cb(e));
  }

  clear(): void {
    this.callbacks.clear();
  }
}

export function guarded(fn: () => void): void {
  try {
    fn();
  } catch (err) {
    console.error('Dictation subscriber failed:', err);
  }
}

/** The three events every dictation service gives out, with their subscribers. */
export class DictationEvents {
  protected readonly transcriptSubscribers = new Subscribers<TranscriptEvent>();
  protected readonly errorSubscribers = new Subscribers<DictationError>();
  protected readonly stateSubscribers = new Subscribers<RecordingStateEvent>();

  onTranscript(cb: (e: TranscriptEvent) => void): Unsubscribe {
    return this.transcriptSubscribers.add(cb);
  }

  onError(cb: (e: DictationError) => void): Unsubscribe {
    return this.errorSubscribers.add(cb);
  }

  onStateChange(cb: (e: RecordingStateEvent) => void): Unsubscribe {
    return this.stateSubscribers.add(cb);
  }

  protected emitTranscript(e: TranscriptEvent): void {
    this.transcriptSubscribers.emit(e);
  }

  protected emitState(isRecording: boolean): void {
    this.stateSubscribers.emit({ isRecording });
  }

  protected emitError(e: DictationError): void {
    this.errorSubscribers.emit(e);
  }
}
