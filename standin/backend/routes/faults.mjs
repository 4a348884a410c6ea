// "/api/test/faults": fixed misbehaviours for the API client's tests. Delays come from the
// query ("ms", capped) so tests stay short.
import { HttpError } from '../../lib/service.mjs';
import { intQuery } from '../router.mjs';

export default function faults({ state }) {
  // Ends early when the caller goes away, so a stopped test leaves no timer behind.
  const delay = (ctx) =>
    new Promise((resolve) => {
      const timer = setTimeout(resolve, intQuery(ctx.query, 'ms', { min: 0, max: 60000, fallback: 100 }));
      timer.unref();
      ctx.res.once('close', () => {
        clearTimeout(timer);
        resolve();
      });
    });
  const counterKey = (ctx) => String(ctx.query.key ?? 'default').slice(0, 64);
  return {
    routes: {
      // First call per key is refused, later ones succeed.
      'GET /api/test/faults/unauthorized-once': (ctx) => {
        const key = counterKey(ctx);
        const n = (state.unauthorizedOnce.get(key) ?? 0) + 1;
        state.unauthorizedOnce.set(key, n);
        if (n === 1) throw new HttpError(401, 'Token expired');
        return { status: 200, body: { ok: true, attempt: n, sub: ctx.claims.sub } };
      },
      'GET /api/test/faults/unauthorized': () => {
        throw new HttpError(401, 'Token expired');
      },
      // Answers 403 with or without a token, as a gateway refusing the caller would.
      'GET /api/test/faults/forbidden': { public: true, handler: () => ({ status: 403, body: { detail: 'Not authenticated' } }) },
      'GET /api/test/faults/server-error': () => ({ status: 500, body: { detail: 'Database unavailable' } }),
      'GET /api/test/faults/server-error-message': () => ({ status: 500, body: { message: 'Message text', detail: 'Detail text' } }),
      'GET /api/test/faults/server-error-html': (ctx) => {
        ctx.res.writeHead(500, { 'Content-Type': 'text/html' });
        ctx.res.end('<html><body><h1>Internal Server Error</h1><script>window.__pwned = true</script></body></html>');
      },
      'GET /api/test/faults/empty': (ctx) => {
        ctx.res.writeHead(200, { 'Content-Type': 'application/json' });
        ctx.res.end();
      },
      'GET /api/test/faults/no-content': () => ({ status: 204 }),
      'POST /api/test/faults/no-content': () => ({ status: 204 }),
      'GET /api/test/faults/slow-headers': async (ctx) => {
        await delay(ctx);
        return { status: 200, body: { ok: true, slow: 'headers' } };
      },
      'GET /api/test/faults/slow-body': async (ctx) => {
        ctx.res.writeHead(200, { 'Content-Type': 'application/json' });
        ctx.res.write('{"ok": true, ');
        await delay(ctx);
        ctx.res.end('"slow": "body"}');
      },
      'POST /api/test/faults/upload-422': () => ({ status: 422, body: { detail: 'Unsupported file type', message: 'Upload rejected' } }),
      'POST /api/test/faults/upload': (ctx) => {
        const type = ctx.req.headers['content-type'] ?? '';
        if (!type.startsWith('multipart/form-data')) throw new HttpError(415, 'Expected multipart form');
        return { status: 200, body: { ok: true, bytes: ctx.bodyBuffer.length, sub: ctx.claims.sub } };
      },
      // A short event stream: each posted {events: [...]} value becomes one "data: " line.
      'POST /api/test/faults/sse': async (ctx) => {
        const body = ctx.json();
        const events = Array.isArray(body.events) ? body.events : [{ event: 'done', data: {} }];
        ctx.res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
        for (const e of events) {
          ctx.res.write(`data: ${JSON.stringify(e)}\n\n`);
          await new Promise((r) => setTimeout(r, 5));
        }
        ctx.res.end();
      },
      'POST /api/test/faults/echo': (ctx) => ({ status: 200, body: { method: ctx.req.method, body: ctx.json({ any: true }) } }),
      'GET /api/test/faults/echo': (ctx) => ({ status: 200, body: { method: ctx.req.method, query: ctx.query } }),
    },
  };
}
