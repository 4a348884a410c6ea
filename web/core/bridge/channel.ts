// Ordered host-to-page channel: the shell delivers raw records in arrival order; this puts
// them back in index order and releases the callback at the end marker.
import { hostGlobal, type HostChannelHandle, type RawChannelMessage } from './host';

/** Pure ordering state; `deliver` gets messages in index order, `release` runs once. */
export class ChannelSequencer<T = unknown> {
  private expected = 0;
  private readonly buffer = new Map<number, T>();
  private endIndex: number | null = null;
  private done = false;

  constructor(
    private readonly deliver: (message: T) => void,
    private readonly release: () => void,
  ) {}

  get released(): boolean {
    return this.done;
  }

  push(raw: RawChannelMessage): void {
    if (this.done || !raw || typeof raw !== 'object') return;
    const index = (raw as { index: unknown }).index;
    if (typeof index !== 'number' || !Number.isInteger(index) || index < 0) return;
    if ('end' in raw && raw.end) {
      this.endIndex = index;
    } else if (index >= this.expected && !this.buffer.has(index)) {
      this.buffer.set(index, (raw as { message: T }).message);
    }
    while (!this.done && this.buffer.has(this.expected)) {
      const message = this.buffer.get(this.expected) as T;
      this.buffer.delete(this.expected);
      this.expected += 1;
      try {
        this.deliver(message);
      } catch (err) {
        console.error('HostChannel handler failed:', err);
      }
    }
    if (!this.done && this.endIndex !== null && this.expected >= this.endIndex) {
      this.done = true;
      this.buffer.clear();
      this.release();
    }
  }
}

export class HostChannel<T = unknown> {
  onmessage: (message: T) => void;
  private readonly inner: HostChannelHandle;
  private readonly sequencer: ChannelSequencer<T>;
  private readonly closed: Promise<void>;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    let resolveClosed!: () => void;
    this.closed = new Promise((r) => (resolveClosed = r));
    const host = hostGlobal();
    if (!host) throw new Error('Not running inside the desktop host');
    this.sequencer = new ChannelSequencer<T>(
      (m) => this.onmessage(m),
      () => {
        this.inner.onmessage = () => {};
        resolveClosed();
      },
    );
    this.inner = new host.Channel((raw) => this.sequencer.push(raw));
  }

  get released(): boolean {
    return this.sequencer.released;
  }

  /** Resolves once the end marker has been reached and every message handed on. */
  whenClosed(): Promise<void> {
    return this.closed;
  }

  toJSON(): string {
    return this.inner.toJSON();
  }
}
