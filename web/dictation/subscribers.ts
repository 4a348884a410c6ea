// One event's subscribers: a subscriber that throws is logged and never stops the others, and
// one that unsubscribes while an event goes out still gets that event.
import type { Unsubscribe } from './types';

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
