import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiClient, buildFallbackBaseUrl, normalizeBaseUrl, shouldRetryWithFallback, NetworkError } from './apiClient';

const failure = (p: Promise<unknown>): Promise<NetworkError> =>
  p.then(
    () => {
      throw new Error('expected a failure');
    },
    (e: NetworkError) => e,
  );

describe('base URL', () => {
  it.each([
    ['http://localhost:8003/agentic///', 'http://localhost:8003/agentic', 'http://127.0.0.1:8003/agentic'],
    ['http://127.0.0.1:8003/agentic', 'http://127.0.0.1:8003/agentic', 'http://localhost:8003/agentic'],
    ['https://api.example.com/agentic/', 'https://api.example.com/agentic', null],
    ['', 'http://localhost:8003/agentic', 'http://127.0.0.1:8003/agentic'],
    ['http://localhost:1/localhost', 'http://localhost:1/localhost', 'http://127.0.0.1:1/localhost'],
  ])('%s', (input, base, fallback) => {
    expect(normalizeBaseUrl(input)).toBe(base);
    expect(buildFallbackBaseUrl(normalizeBaseUrl(input))).toBe(fallback);
  });

  it.each([
    [new TypeError('Failed to fetch'), true],
    [new Error('Load failed'), true],
    [new Error('NetworkError when attempting to fetch resource.'), true],
    [new DOMException('signal is aborted without reason', 'AbortError'), false],
    [new SyntaxError('Unexpected token <'), false],
  ])('fallback for %s: %s', (err, expected) => expect(shouldRetryWithFallback(err)).toBe(expected));
});

describe('requests against a scripted fetch', () => {
  let seen: Array<{ url: string; headers: Headers; body?: BodyInit | null }>;
  let answers: Array<Response | Error>;
  const fetchStub = (async (url: string, init: RequestInit) => {
    seen.push({ url, headers: new Headers(init.headers), body: init.body });
    const next = answers.shift();
    if (!next) throw new Error('no scripted answer');
    if (next instanceof Error) throw next;
    return next;
  }) as never;
  const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

  beforeEach(() => {
    seen = [];
    answers = [];
    localStorage.clear();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it('headers, body rules and the stripped time-out header', async () => {
    localStorage.setItem('firebase_id_token', 'stored');
    const c = new ApiClient('http://api.test/agentic', { fetch: fetchStub });
    answers.push(json(200, { ok: 1 }), json(200, {}), json(200, {}));
    await c.get('/a', { timeoutMs: 90000 });
    await c.post('/b', { x: 1 });
    await c.post('/c', 0);
    expect(seen[0].url).toBe('http://api.test/agentic/a');
    expect(seen[0].headers.get('x-timeout-ms')).toBeNull();
    expect(seen[0].headers.get('authorization')).toBe('Bearer stored');
    expect(seen[0].headers.get('content-type')).toBe('application/json');
    expect(seen[1].body).toBe('{"x":1}');
    expect(seen[2].body).toBeUndefined();
  });

  it.each<[string, Response, string, Partial<NetworkError>]>([
    ['500 with detail', json(500, { detail: 'Database unavailable' }), 'Database unavailable', { status: 500, isAuthError: false }],
    ['500 with message and detail', json(500, { message: 'M', detail: 'D' }), 'M', { status: 500 }],
    ['422 with a list detail', json(422, { detail: [{ loc: ['x'] }] }), 'Request failed', { status: 422 }],
    ['403 with a token', json(403, { detail: 'x' }), 'Access forbidden - Please check your permissions or login again', { status: 403, isAuthError: true }],
  ])('%s', async (_n, answer, message, fields) => {
    localStorage.setItem('firebase_id_token', 'tok');
    answers.push(answer);
    const err = await failure(new ApiClient('http://api.test', { fetch: fetchStub }).get('/x'));
    expect(err).toBeInstanceOf(NetworkError);
    expect(err.name).toBe('NetworkError');
    expect(err.message).toBe(message);
    expect(err).toMatchObject(fields);
    expect(localStorage.getItem('firebase_id_token')).toBe('tok');
  });

  it('403 without a token', async () => {
    answers.push(json(403, {}));
    const err = await failure(new ApiClient('http://api.test', { fetch: fetchStub }).get('/x'));
    expect(err.message).toBe('Not authenticated - Please login first');
  });

  it('concurrent token requests share one identity call; a forced one starts its own', async () => {
    let calls = 0;
    const user = { getIdToken: vi.fn(async () => `t${++calls}`) };
    const c = new ApiClient('http://api.test', { fetch: fetchStub, currentUser: () => user });
    const [a, b] = await Promise.all([c.getFirebaseToken(), c.getFirebaseToken()]);
    expect([a, b]).toEqual(['t1', 't1']);
    expect(await c.getFirebaseToken(true)).toBe('t2');
    expect(user.getIdToken).toHaveBeenLastCalledWith(true);
    expect(localStorage.getItem('firebase_id_token')).toBe('t2');
  });

  it('a failing identity call removes the stored token and answers null', async () => {
    localStorage.setItem('firebase_id_token', 'old');
    const c = new ApiClient('http://api.test', { fetch: fetchStub, currentUser: () => ({ getIdToken: async () => Promise.reject(new Error('x')) }) });
    expect(await c.getFirebaseToken()).toBeNull();
    expect(localStorage.getItem('firebase_id_token')).toBeNull();
  });

  it('postForm: detail before message, 401 resend, no events', async () => {
    const events: string[] = [];
    const on = (e: Event) => events.push(e.type);
    window.addEventListener('api-request-success', on);
    window.addEventListener('api-network-error', on);
    let n = 0;
    const c = new ApiClient('http://api.test', { fetch: fetchStub, currentUser: () => ({ getIdToken: async () => `t${++n}` }) });
    answers.push(json(401, {}), json(422, { detail: 'D', message: 'M' }));
    const err = await failure(c.postForm('/u', new FormData()));
    expect([err.message, err.status]).toEqual(['D', 422]);
    expect(seen.map((s) => s.headers.get('authorization'))).toEqual(['Bearer t1', 'Bearer t2']);
    expect(seen[0].headers.get('content-type')).toBeNull();
    answers.push(new Response('<html>', { status: 502 }));
    expect((await failure(c.postForm('/u', new FormData()))).message).toBe('Upload failed');
    expect(events).toEqual([]);
    window.removeEventListener('api-request-success', on);
    window.removeEventListener('api-network-error', on);
  });
});

describe('built-in settings', () => {
  it('the default build has no speech credentials and assumes no identity emulator', async () => {
    const { config } = await import('../config');
    expect(config.apiBaseUrl).toBe('http://localhost:8003/agentic');
    expect(config.collectorUrl).toBe('http://127.0.0.1:8010');
    expect(config.firebaseAuthEmulatorUrl).toBe('');
    expect([config.speech.accountCode, config.speech.accessKey]).toEqual(['', '']);
    expect([config.dictationPrewarm, config.dictationMetrics]).toEqual([true, false]);
    expect(Object.keys(config.firebase)).toEqual(['apiKey', 'authDomain', 'projectId', 'storageBucket', 'messagingSenderId', 'appId', 'measurementId']);
  });
});
