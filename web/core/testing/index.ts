// Fakes for the services' unit tests (imported by *.test.ts only): an API client that records
// each call and can be told to fail, and a host whose stream call the test drives.
import { vi } from 'vitest';
import type { StreamEvent } from '../reports/reportTypes';

/** Every call answers `answer`, or rejects with `api.fail` once that is set. */
export function fakeApi(answer: unknown = { ok: true }) {
  const calls: Array<[string, string, unknown?]> = [];
  const api = {
    fail: null as unknown,
    get: vi.fn(async (p: string) => (calls.push(['GET', p]), api.fail ? Promise.reject(api.fail) : answer)),
    post: vi.fn(async (p: string, b?: unknown) => (calls.push(['POST', p, b]), api.fail ? Promise.reject(api.fail) : answer)),
    put: vi.fn(async (p: string, b?: unknown) => (calls.push(['PUT', p, b]), api.fail ? Promise.reject(api.fail) : answer)),
    delete: vi.fn(async (p: string) => (calls.push(['DELETE', p]), api.fail ? Promise.reject(api.fail) : answer)),
    getBaseUrl: () => 'http://api.test/agentic',
    getFirebaseToken: vi.fn(async (_force?: boolean) => 'tok' as string | null),
  };
  return { api, calls };
}

/** A host whose stream call is driven by the test: send events, then resolve or reject. */
export function fakeStreamHost(channelId = 1) {
  let channel: { onmessage: (m: StreamEvent) => void } | null = null;
  let settle: { resolve: (v: unknown) => void; reject: (e: unknown) => void } | null = null;
  const invoked: Array<Record<string, unknown>> = [];
  return {
    invoked,
    createChannel: () => {
      channel = { onmessage: () => {}, toJSON: () => `__channel__:${channelId}` } as never;
      return channel as never;
    },
    invoke: (cmd: string, args: Record<string, unknown>) => {
      invoked.push({ cmd, ...args, onEvent: String((args.onEvent as { toJSON(): string }).toJSON()) });
      return new Promise((resolve, reject) => (settle = { resolve, reject }));
    },
    send: (...events: StreamEvent[]) => events.forEach((e) => channel!.onmessage(e)),
    resolve: () => settle!.resolve(null),
    reject: (e: unknown) => settle!.reject(e),
  };
}
