// Failures the tests script per route through POST /api/test/faults/<name>: a fault waits for
// the next `times` calls of its route (first posted, first served) and may delay the answer or
// answer a status of its own; POST /api/test/faults/<name>/clear drops every pending one.
import { HttpError } from '../lib/service.mjs';

/** A wait that ends early when the caller goes away, so a stopped test leaves no timer behind. */
export const sleep = (ms, res) =>
  new Promise((resolve) => {
    const onClose = () => {
      clearTimeout(t);
      resolve();
    };
    const t = setTimeout(() => {
      res.off('close', onClose);
      resolve();
    }, ms);
    t.unref();
    res.once('close', onClose);
  });

/**
 * The fault queue `list` (kept by the caller, so a reset can empty it) for `routes`;
 * `check(body)` throws for what else a posted fault may not say.
 */
export function scriptedFaults(list, routes, check = () => {}) {
  /** The next pending fault of the route, counted as used once; null when none waits. */
  const take = (route) => {
    const i = list.findIndex((f) => f.route === route);
    if (i < 0) return null;
    const f = list[i];
    if (--f.times <= 0) list.splice(i, 1);
    return f;
  };
  /** The fault's own answer when it scripts a status, else null. */
  const failure = (fault) => (fault?.status ? { status: fault.status, body: fault.body ?? { detail: 'Scripted failure' } } : null);
  /** Waits for the fault's delay, up to 60 s. */
  const delay = async (fault, res) => {
    if (fault?.delayMs) await sleep(Math.min(Number(fault.delayMs) || 0, 60000), res);
  };
  /** The routes that post a fault and clear them all. */
  const endpoints = (name) => ({
    [`POST /api/test/faults/${name}`]: {
      public: true,
      handler: (ctx) => {
        const b = ctx.json();
        if (!routes.includes(b.route)) throw new HttpError(422, 'Unknown route');
        if (b.status !== undefined && !(Number.isInteger(b.status) && b.status >= 400 && b.status <= 599)) throw new HttpError(422, 'status must be 4xx or 5xx');
        check(b);
        list.push({ ...b, times: Number.isInteger(b.times) && b.times > 0 ? b.times : 1 });
        return { status: 200, body: { ok: true, pending: list.length } };
      },
    },
    [`POST /api/test/faults/${name}/clear`]: {
      public: true,
      handler: () => {
        list.length = 0;
        return { status: 200, body: { ok: true } };
      },
    },
  });
  return { take, failure, delay, endpoints };
}
