// Usage-analytics collector stand-in: records what it receives and answers 204.
import { createService, sendEmpty, parseJsonBody, hostsFrom, controlEnabled } from '../lib/service.mjs';

const PATHS = new Set(['/api/v1/events/batch', '/api/v1/events', '/api/v1/events/edit']);

export function createCollector({ control = false } = {}) {
  const received = []; // {path, body}
  const service = createService({
    name: 'collector',
    control,
    handle: async (req, res, ctx) => {
      if (req.method !== 'POST' || !PATHS.has(ctx.path)) return;
      const body = parseJsonBody(ctx);
      received.push({ path: ctx.path, body });
      sendEmpty(res, 204);
    },
    onReset: () => {
      received.length = 0;
    },
    controlRoutes: (method, path) =>
      method === 'GET' && path === '/__control/events' ? { body: { received } } : null,
  });
  return { ...service, received };
}

export async function startCollector({ port, hosts, env = process.env, control } = {}) {
  const svc = createCollector({ control: controlEnabled({ control }, env) });
  const p = await svc.listen(port ?? Number(env.QUOREL_COLLECTOR_PORT ?? 8010), hosts ?? hostsFrom(env.QUOREL_COLLECTOR_HOST, ['127.0.0.1']));
  return { ...svc, port: p };
}
