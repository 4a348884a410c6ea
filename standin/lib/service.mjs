// Common plumbing of the stand-ins: loopback-only listeners that answer only loopback host
// names, a request log with its secrets masked, scripted faults (served only when the tests
// enable the control routes), CORS and JSON bodies. Each stand-in supplies only its routes.
import http from 'node:http';
import net from 'node:net';

const LOOPBACK = new Set(['127.0.0.1', '::1', '::ffff:127.0.0.1']);

export class HttpError extends Error {
  constructor(status, detail, body) {
    super(detail);
    this.status = status;
    this.body = body ?? { detail };
  }
}

export function isLoopbackAddress(addr) {
  if (!addr) return false;
  if (LOOPBACK.has(addr)) return true;
  return addr.startsWith('127.') || addr.startsWith('::ffff:127.');
}

const LOOPBACK_NAMES = new Set(['localhost', '127.0.0.1', '[::1]']);

/**
 * A Host header naming this machine's loopback: "localhost", "127.0.0.1" or "[::1]", with or
 * without a port. Anything else (a rebound DNS name) is refused.
 */
export function isLoopbackHost(host) {
  if (typeof host !== 'string' || host === '') return false;
  const m = /^(\[[^\]]*\]|[^:]+)(?::(\d{1,5}))?$/.exec(host.toLowerCase());
  return !!m && LOOPBACK_NAMES.has(m[1]);
}

/** The control routes (log, reset, faults) exist only when the tests ask for them. */
export function controlEnabled(opts = {}, env = process.env) {
  return opts.control ?? env.QUOREL_STANDIN_CONTROL === '1';
}

const SECRET_KEY = /(password|token|secret)/i;
const MASK = '<masked>';

/** A JWT keeps its header and claims (what tests read) and loses its signature. */
export function maskToken(value) {
  if (typeof value !== 'string') return MASK;
  const parts = value.split('.');
  return parts.length === 3 ? `${parts[0]}.${parts[1]}.masked` : MASK;
}

function maskValue(value) {
  if (Array.isArray(value)) return value.map(maskValue);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, SECRET_KEY.test(k) ? maskToken(v) : maskValue(v)]));
  }
  return value;
}

/** The body as the log keeps it: passwords and tokens of JSON and form bodies masked. */
export function maskBody(text) {
  if (!text) return text;
  try {
    return JSON.stringify(maskValue(JSON.parse(text)));
  } catch {
    // not JSON
  }
  if (/^[\w.%+-]+=/.test(text)) {
    const form = new URLSearchParams(text);
    for (const [k, v] of [...form]) if (SECRET_KEY.test(k)) form.set(k, maskToken(v));
    return form.toString();
  }
  return text;
}

export function maskHeaders(headers) {
  const out = { ...headers };
  if (typeof out.authorization === 'string') {
    const m = /^(\S+)\s+(.*)$/.exec(out.authorization);
    out.authorization = m ? `${m[1]} ${maskToken(m[2])}` : MASK;
  }
  if (out.cookie !== undefined) out.cookie = MASK;
  return out;
}

// Origins a page may call from: the packaged app and local test pages.
export function isAllowedOrigin(origin) {
  if (origin === 'quorel://localhost') return true;
  return /^http:\/\/(localhost|127\.0\.0\.1|\[::1\])(:\d+)?$/.test(origin ?? '');
}

export function sendJson(res, status, value, extraHeaders = {}) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', ...extraHeaders });
  res.end(text);
}

export function sendEmpty(res, status = 204) {
  res.writeHead(status);
  res.end();
}

/** The JSON body; it must be an object (an empty body reads as one) unless `any` is set. */
export function parseJsonBody(ctx, { any = false } = {}) {
  if (!ctx.bodyText) return {};
  let value;
  try {
    value = JSON.parse(ctx.bodyText);
  } catch {
    throw new HttpError(400, 'Malformed JSON body');
  }
  if (!any && (value === null || typeof value !== 'object' || Array.isArray(value))) {
    throw new HttpError(400, 'body: a JSON object is required');
  }
  return value;
}

export const BODY_LIMIT = 5 * 1024 * 1024;

/**
 * Reads the body up to `limit` bytes. A longer one is read to its end and dropped, so the
 * client gets the 413 rather than a reset; a flood far past the limit is cut off.
 */
function readBody(req, limit = BODY_LIMIT) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > limit * 8) {
        req.destroy();
        return;
      }
      if (size <= limit) chunks.push(c);
    });
    req.on('end', () => (size > limit ? reject(new HttpError(413, 'Request body too large')) : resolve(Buffer.concat(chunks))));
    req.on('error', reject);
    req.on('close', () => reject(new HttpError(400, 'Request aborted')));
  });
}

/**
 * createService({ name, handle(req, res, ctx), allowHeaders, onReset, controlRoutes })
 * ctx: { url, path, query, bodyText, bodyBuffer, entry }
 */
export function createService({ name, handle, allowHeaders = 'Content-Type, Authorization', onReset, controlRoutes, control = false }) {
  const log = [];
  let faults = [];
  const servers = [];

  async function dispatch(req, res) {
    if (!isLoopbackAddress(req.socket.remoteAddress)) {
      res.writeHead(403);
      res.end();
      return;
    }
    if (!isLoopbackHost(req.headers.host)) {
      // DNS rebinding: a page from elsewhere reaching loopback under its own name.
      req.resume();
      sendJson(res, 403, { detail: 'Host not allowed' });
      return;
    }
    const url = new URL(req.url, 'http://loopback');
    const path = url.pathname;
    const origin = req.headers.origin;
    if (origin && isAllowedOrigin(origin)) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Vary', 'Origin');
    }
    let bodyBuffer;
    try {
      bodyBuffer = await readBody(req);
    } catch (err) {
      if (!res.headersSent && !res.destroyed) sendJson(res, err.status ?? 400, { detail: err.message }, { Connection: 'close' });
      return;
    }
    const bodyText = bodyBuffer.toString('utf8');
    const query = Object.fromEntries(url.searchParams);

    if (path.startsWith('/__control/')) {
      if (!control) return sendJson(res, 404, { detail: 'Not found' });
      if (origin && !isAllowedOrigin(origin)) return sendJson(res, 403, { detail: 'Origin not allowed' });
      return controlRoute(req, res, path, bodyText);
    }

    const entry = {
      method: req.method,
      path,
      query,
      search: url.search,
      headers: maskHeaders(req.headers),
      body: maskBody(bodyText),
      time: Date.now(),
    };
    // Only the tests read the log; kept without them it would grow for as long as the service runs.
    if (control) log.push(entry);

    if (req.method === 'OPTIONS') {
      const wanted = req.headers['access-control-request-headers'];
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE, OPTIONS');
      res.setHeader('Access-Control-Allow-Headers', allowHeaders);
      res.setHeader('Access-Control-Max-Age', '600');
      entry.preflightHeaders = wanted ?? '';
      res.writeHead(204);
      res.end();
      return;
    }

    const fault = takeFault(req.method, path);
    const ctx = { url, path, query, bodyText, bodyBuffer, entry, origin };
    try {
      if (fault) {
        if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
        if (fault.status === 204) return sendEmpty(res, 204);
        if (typeof fault.text === 'string') {
          res.writeHead(fault.status, { 'Content-Type': fault.contentType ?? 'text/plain' });
          res.end(fault.text);
          return;
        }
        return sendJson(res, fault.status ?? 500, fault.body ?? { detail: 'Injected fault' });
      }
      await handle(req, res, ctx);
      if (!res.headersSent && !res.writableEnded) sendJson(res, 404, { detail: 'Not found' });
    } catch (err) {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (err instanceof HttpError) return sendJson(res, err.status, err.body);
      console.error(`[${name}] handler error:`, err);
      sendJson(res, 500, { detail: 'Internal error' });
    }
  }

  function takeFault(method, path) {
    const i = faults.findIndex(
      (f) => (!f.method || f.method === method) && (!f.path || f.path === path),
    );
    if (i < 0) return null;
    const f = faults[i];
    if (f.times !== undefined && --f.times <= 0) faults.splice(i, 1);
    return f;
  }

  function controlRoute(req, res, path, bodyText) {
    let body = {};
    if (bodyText) {
      try {
        body = JSON.parse(bodyText);
      } catch {
        return sendJson(res, 400, { detail: 'Malformed JSON body' });
      }
    }
    if (req.method === 'GET' && path === '/__control/log') return sendJson(res, 200, { entries: log });
    if (req.method === 'POST' && path === '/__control/reset') {
      log.length = 0;
      faults = [];
      onReset?.(body);
      return sendJson(res, 200, { ok: true });
    }
    if (req.method === 'POST' && path === '/__control/fault') {
      // {method?, path?, status, body?, text?, contentType?, delayMs?, times?}
      if (typeof body.status !== 'number') return sendJson(res, 400, { detail: 'status required' });
      faults.push({ ...body, times: body.times ?? 1 });
      return sendJson(res, 200, { ok: true });
    }
    const extra = controlRoutes?.(req.method, path, body);
    if (extra) return sendJson(res, extra.status ?? 200, extra.body);
    return sendJson(res, 404, { detail: 'Unknown control route' });
  }

  function onRequest(req, res) {
    dispatch(req, res).catch((err) => {
      console.error(`[${name}]`, err);
      if (!res.headersSent) sendJson(res, 500, { detail: 'Internal error' });
    });
  }

  /** Listen on `port` (0 = free port) on each host; the first host decides the port. */
  async function listen(port, hosts) {
    let chosen = port;
    for (const [i, host] of hosts.entries()) {
      const server = http.createServer(onRequest);
      server.keepAliveTimeout = 1000;
      try {
        await new Promise((resolve, reject) => {
          server.once('error', reject);
          server.listen(chosen, host, resolve);
        });
      } catch (err) {
        // Extra names (::1 when IPv6 is off) are a convenience, the first one is not.
        if (i === 0) throw err;
        continue;
      }
      if (i === 0) chosen = server.address().port;
      servers.push(server);
    }
    return chosen;
  }

  async function close() {
    await Promise.all(
      servers.splice(0).map(
        (s) =>
          new Promise((r) => {
            s.close(() => r());
            s.closeAllConnections?.();
          }),
      ),
    );
  }

  return { listen, close, log };
}

export function hostsFrom(value, fallback) {
  const list = (value ?? '').split(',').map((s) => s.trim()).filter(Boolean);
  const hosts = list.length ? list : fallback;
  for (const h of hosts) {
    if (!(net.isIP(h) && isLoopbackAddress(h))) throw new Error(`Refusing non-loopback bind address: ${h}`);
  }
  return hosts;
}
