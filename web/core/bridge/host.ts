// Page side of the desktop host's bridge, over the shell's page library (window.__HOST__).

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
  windowLabel?: string;
}

export type RawChannelMessage = { index: number; message: unknown } | { end: true; index: number };

export interface HostChannelHandle {
  onmessage?: (raw: RawChannelMessage) => void;
  toJSON(): string;
}

export interface HostWindowHandle {
  label: string;
  outerPosition(): Promise<{ x: number; y: number }>;
  outerSize(): Promise<{ width: number; height: number }>;
  scaleFactor(): Promise<number>;
  currentMonitor(): Promise<{
    position: { x: number; y: number };
    size: { width: number; height: number };
    workArea?: { position: { x: number; y: number }; size: { width: number; height: number } };
    scaleFactor?: number;
  } | null>;
  startDragging(): Promise<void>;
}

export interface HostGlobal {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  event: {
    listen(name: string, handler: (e: HostEvent) => void): Promise<() => void>;
    emit(name: string, payload?: unknown): Promise<void>;
    emitTo(label: string, name: string, payload?: unknown): Promise<void>;
  };
  Channel: new (onmessage?: (raw: RawChannelMessage) => void) => HostChannelHandle;
  window: { current(): HostWindowHandle };
  app: { getName(): Promise<string>; getVersion(): Promise<string>; getIdentifier(): Promise<string> };
}

declare global {
  interface Window {
    __HOST__?: HostGlobal;
    __HOST_INTERNALS__?: unknown;
    __HOST_METADATA__?: unknown;
  }
}

export function hostGlobal(): HostGlobal | undefined {
  return typeof window === 'undefined' ? undefined : window.__HOST__;
}

function requireHost(): HostGlobal {
  const host = hostGlobal();
  if (!host) throw new Error('Not running inside the desktop host');
  return host;
}

export function isInsideHostShell(): boolean {
  if (typeof window === 'undefined' || typeof navigator === 'undefined') return false;
  const w = window as Window;
  if (w.__HOST__ !== undefined || w.__HOST_INTERNALS__ !== undefined || w.__HOST_METADATA__ !== undefined) {
    return true;
  }
  return (navigator.userAgent ?? '').toLowerCase().includes('quorelhost');
}

/** Calls a host command; resolves with its JSON answer, rejects with the host's error text. */
export function invokeCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return requireHost().invoke(command, args) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}

/** Subscribes to an event from any window or from the host; the handler gets the payload record. */
export async function listenEvent<T = unknown>(name: string, handler: (e: HostEvent<T>) => void): Promise<() => void> {
  const host = hostGlobal();
  if (!host) return () => {};
  return host.event.listen(name, handler as (e: HostEvent) => void);
}

/** Sends an event to every window's listeners. Outside the host there is nobody to tell. */
export async function emitEvent(name: string, payload?: unknown): Promise<void> {
  const host = hostGlobal();
  if (!host) return;
  await (payload === undefined ? host.event.emit(name) : host.event.emit(name, payload));
}

export function currentHostWindow(): HostWindowHandle {
  return requireHost().window.current();
}
