// The page's one REST client: base URL with a loopback twin, JSON, identity token, time-outs,
// one token renewal on 401, and connectivity events for the overlay.
import { config, DEFAULT_API_BASE_URL } from '../config';
import { NetworkError } from './networkError';
import { currentIdentityUser, type IdentityUser } from './tokenSource';

export { NetworkError } from './networkError';

export const TOKEN_STORAGE_KEY = 'firebase_id_token';
const DEFAULT_TIMEOUT_MS = 30000;
const MAX_TIMEOUT_MS = 600000;
const TIMEOUT_HEADER = 'X-Timeout-Ms';

export function normalizeBaseUrl(base: string | null | undefined): string {
  const trimmed = (base ?? '').replace(/\/+$/, '');
  return trimmed === '' ? DEFAULT_API_BASE_URL.replace(/\/+$/, '') : trimmed;
}

export function buildFallbackBaseUrl(base: string): string | null {
  if (base.includes('localhost')) return normalizeBaseUrl(base.replace('localhost', '127.0.0.1'));
  if (base.includes('127.0.0.1')) return normalizeBaseUrl(base.replace('127.0.0.1', 'localhost'));
  return null;
}

/** A failure of the send itself that a loopback twin might not share. */
export function shouldRetryWithFallback(err: unknown): boolean {
  if (err instanceof TypeError) return true;
  const text = err instanceof Error ? err.message.toLowerCase() : '';
  return ['failed to fetch', 'networkerror', 'network error', 'load failed'].some((t) => text.includes(t));
}

export interface GetOptions {
  timeoutMs?: number;
}

interface RequestOptions {
  method: string;
  body?: string;
  headers?: Record<string, string>;
}

export interface ApiClientDeps {
  currentUser?: () => IdentityUser | null;
  fetch?: typeof fetch;
}

// Extra facts about a failed request that the fallback rule needs, kept off the error itself.
const sendFailures = new WeakMap<NetworkError, unknown>();

const errorText = (body: unknown, first: 'message' | 'detail', fallback: string): string => {
  const second = first === 'message' ? 'detail' : 'message';
  if (body && typeof body === 'object') {
    const b = body as Record<string, unknown>;
    for (const k of [first, second]) if (typeof b[k] === 'string' && b[k] !== '') return b[k] as string;
  }
  return fallback;
};

const isOk = (status: number) => status >= 200 && status < 300;

const unauthorized = () => new NetworkError('Unauthorized - Please login again', { isAuthError: true, status: 401 });

export class ApiClient {
  private baseUrl: string;
  private fallbackBaseUrl: string | null;
  private tokenRefreshPromise: Promise<string | null> | null = null;
  private readonly currentUser: () => IdentityUser | null;
  private readonly fetchImpl: typeof fetch;

  constructor(baseUrl: string = config.apiBaseUrl, deps: ApiClientDeps = {}) {
    this.baseUrl = normalizeBaseUrl(baseUrl);
    this.fallbackBaseUrl = buildFallbackBaseUrl(this.baseUrl);
    this.currentUser = deps.currentUser ?? currentIdentityUser;
    this.fetchImpl = deps.fetch ?? ((input, init) => globalThis.fetch(input, init));
  }

  getBaseUrl(): string {
    return this.baseUrl;
  }

  // ---- token ---------------------------------------------------------------------------------

  private storedToken(): string | null {
    try {
      return localStorage.getItem(TOKEN_STORAGE_KEY);
    } catch {
      return null;
    }
  }

  setToken(token: string | null): void {
    try {
      if (token) localStorage.setItem(TOKEN_STORAGE_KEY, token);
      else localStorage.removeItem(TOKEN_STORAGE_KEY);
    } catch {
      // Storage unavailable: the identity service remains the source of tokens.
    }
  }

  async getFirebaseToken(forceRefresh = false): Promise<string | null> {
    const user = this.currentUser();
    if (!user) return this.storedToken();
    if (this.tokenRefreshPromise && !forceRefresh) return this.tokenRefreshPromise;
    let request: Promise<string | null> | null = null;
    request = (async () => {
      await Promise.resolve();
      try {
        const token = await user.getIdToken(forceRefresh);
        if (token) this.setToken(token);
        return token || null;
      } catch (err) {
        console.error('Failed to get Firebase token:', err);
        this.setToken(null);
        return null;
      } finally {
        if (this.tokenRefreshPromise === request) this.tokenRefreshPromise = null;
      }
    })();
    this.tokenRefreshPromise = request;
    return request;
  }

  // ---- one request -----------------------------------------------------------------------------

  /** Sends with a time-out that stops at the answer's head; `timedOut` tells an abort by us. */
  private async send(url: string, init: RequestInit, timeoutMs: number): Promise<Response> {
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, timeoutMs);
    try {
      return await this.fetchImpl(url, { ...init, signal: controller.signal });
    } catch (err) {
      throw timedOut ? new TimeoutFired(url) : new SendFailed(err);
    } finally {
      clearTimeout(timer);
    }
  }

  private async fetchWithUrl(url: string, options: RequestOptions, retry: boolean): Promise<unknown> {
    try {
      const token = await this.getFirebaseToken();
      const headers = new Headers({ 'Content-Type': 'application/json' });
      for (const [k, v] of Object.entries(options.headers ?? {})) headers.set(k, v);
      if (token) headers.set('Authorization', `Bearer ${token}`);

      let timeoutMs = DEFAULT_TIMEOUT_MS;
      const asked = headers.get(TIMEOUT_HEADER);
      if (asked !== null) {
        const n = Number.parseInt(asked, 10);
        if (Number.isFinite(n) && n > 0 && n <= MAX_TIMEOUT_MS) timeoutMs = n;
        headers.delete(TIMEOUT_HEADER);
      }

      const init: RequestInit = { method: options.method, headers, body: options.body };
      const response = await this.send(url, init, timeoutMs);

      if (response.status === 401 && retry) {
        console.warn('401 Unauthorized - Attempting to refresh Firebase token');
        const fresh = await this.getFirebaseToken(true);
        if (!fresh) {
          this.setToken(null);
          throw unauthorized();
        }
        headers.set('Authorization', `Bearer ${fresh}`);
        const again = await this.send(url, { ...init, headers }, DEFAULT_TIMEOUT_MS);
        if (again.status === 401) {
          this.setToken(null);
          throw unauthorized();
        }
        if (again.status === 204) return undefined;
        const body = JSON.parse(await again.text());
        if (!isOk(again.status)) throw new NetworkError(errorText(body, 'message', 'Request failed'), { status: again.status });
        return body;
      }
      if (response.status === 401) {
        console.warn('401 Unauthorized - Token invalid or expired');
        this.setToken(null);
        throw unauthorized();
      }
      if (response.status === 204) return undefined;
      if (response.status === 403) {
        console.warn('403 Forbidden - Authentication/Authorization failed');
        throw new NetworkError(
          token ? 'Access forbidden - Please check your permissions or login again' : 'Not authenticated - Please login first',
          { isAuthError: true, status: 403 },
        );
      }
      const body = JSON.parse(await response.text());
      if (!isOk(response.status)) {
        console.error('API Error:', response.status, body);
        throw new NetworkError(errorText(body, 'message', 'Request failed'), { status: response.status });
      }
      return body;
    } catch (err) {
      throw this.convert(err);
    }
  }

  private convert(thrown: unknown): NetworkError {
    const err = thrown instanceof SendFailed ? thrown.cause : thrown;
    if (!(err instanceof NetworkError)) console.error('Fetch error:', err);
    let out: NetworkError;
    if (err instanceof NetworkError) {
      out = err;
    } else if (thrown instanceof TimeoutFired) {
      console.error('Request timed out for:', thrown.url);
      out = new NetworkError('Request timed out - server took too long to respond', { isBackendDown: true });
    } else if (typeof navigator !== 'undefined' && navigator.onLine === false) {
      console.error('No internet connection detected');
      out = new NetworkError('No internet connection', { isNoInternet: true });
    } else if (
      (thrown instanceof SendFailed && err instanceof TypeError) ||
      (err instanceof Error && ['fetch', 'NetworkError', 'network error'].some((t) => err.message.includes(t)))
    ) {
      console.error('Backend appears to be down or unreachable');
      out = new NetworkError('Unable to connect to server', { isBackendDown: true });
    } else if (err instanceof Error) {
      out = new NetworkError(err.message);
    } else {
      out = new NetworkError('Network error - Please check your connection');
    }
    if (thrown instanceof SendFailed) sendFailures.set(out, thrown.cause);
    return out;
  }

  // ---- with fallback and events ----------------------------------------------------------------

  private announceFailure(err: NetworkError): void {
    if (err.isBackendDown || err.isNoInternet) {
      window.dispatchEvent(
        new CustomEvent('api-network-error', { detail: { isBackendDown: err.isBackendDown, isNoInternet: err.isNoInternet } }),
      );
    }
  }

  private async request<T>(path: string, options: RequestOptions): Promise<T> {
    let first: NetworkError;
    try {
      const answer = await this.fetchWithUrl(this.baseUrl + path, options, true);
      window.dispatchEvent(new CustomEvent('api-request-success'));
      return answer as T;
    } catch (err) {
      first = err as NetworkError;
    }
    const fallback = this.fallbackBaseUrl;
    const sendFailure = sendFailures.get(first);
    if (!fallback || sendFailure === undefined || !shouldRetryWithFallback(sendFailure)) {
      this.announceFailure(first);
      throw first;
    }
    try {
      const answer = await this.fetchWithUrl(fallback + path, options, false);
      this.fallbackBaseUrl = buildFallbackBaseUrl(fallback);
      this.baseUrl = fallback;
      window.dispatchEvent(new CustomEvent('api-request-success'));
      return answer as T;
    } catch (err) {
      this.announceFailure(err as NetworkError);
      throw err;
    }
  }

  private withBody(method: string, body: unknown): RequestOptions {
    return body ? { method, body: JSON.stringify(body) } : { method };
  }

  get<T = unknown>(path: string, options: GetOptions = {}): Promise<T> {
    const headers: Record<string, string> = {};
    if (options.timeoutMs) headers[TIMEOUT_HEADER] = String(options.timeoutMs);
    return this.request<T>(path, { method: 'GET', headers });
  }

  post<T = unknown>(path: string, body?: unknown): Promise<T> {
    return this.request<T>(path, this.withBody('POST', body));
  }

  put<T = unknown>(path: string, body?: unknown): Promise<T> {
    return this.request<T>(path, this.withBody('PUT', body));
  }

  patch<T = unknown>(path: string, body?: unknown): Promise<T> {
    return this.request<T>(path, this.withBody('PATCH', body));
  }

  delete<T = unknown>(path: string): Promise<T> {
    return this.request<T>(path, { method: 'DELETE' });
  }

  /** Multipart upload: no time-out, fallback, events or conversion; `detail` is read first. */
  async postForm<T = unknown>(path: string, form: FormData): Promise<T> {
    const url = this.baseUrl + path;
    const send = (token: string | null) =>
      this.fetchImpl(url, { method: 'POST', body: form, headers: token ? { Authorization: `Bearer ${token}` } : {} });
    let response = await send(await this.getFirebaseToken());
    if (response.status === 401) {
      const fresh = await this.getFirebaseToken(true);
      if (!fresh) {
        this.setToken(null);
        throw unauthorized();
      }
      response = await send(fresh);
    }
    if (response.status === 204) return undefined as T;
    if (!isOk(response.status)) {
      let body: unknown = null;
      try {
        body = await response.json();
      } catch {
        // Not JSON: the generic text below.
      }
      throw new NetworkError(errorText(body, 'detail', 'Upload failed'), { status: response.status });
    }
    return (await response.json()) as T;
  }
}

class TimeoutFired extends Error {
  constructor(readonly url: string) {
    super('timed out');
  }
}

class SendFailed extends Error {
  constructor(readonly cause: unknown) {
    super('send failed');
  }
}

export const apiClient = new ApiClient();
