// Tiny router: families register routes as "METHOD /path/:param"; params are matched per segment.
import { HttpError } from '../lib/service.mjs';

export function compile(route) {
  const [method, pattern] = route.split(' ');
  const names = [];
  const re = new RegExp(
    '^' +
      pattern.replace(/:([a-z_]+)/g, (_, n) => {
        names.push(n);
        return '([^/]+)';
      }) +
      '$',
  );
  return { method, re, names };
}

export function createRouter(families) {
  const table = [];
  for (const family of families) {
    for (const [route, def] of Object.entries(family.routes)) {
      const handler = typeof def === 'function' ? def : def.handler;
      table.push({ ...compile(route), handler, public: !!def.public, roles: def.roles });
    }
  }
  return {
    match(method, path) {
      let pathMatched = false;
      for (const r of table) {
        const m = r.re.exec(path);
        if (!m) continue;
        pathMatched = true;
        if (r.method !== method) continue;
        let params;
        try {
          params = Object.fromEntries(r.names.map((n, i) => [n, decodeURIComponent(m[i + 1])]));
        } catch {
          throw new HttpError(400, 'Malformed path');
        }
        return { route: r, params };
      }
      if (pathMatched) throw new HttpError(405, 'Method not allowed');
      return null;
    },
  };
}

/** A positive integer id from a path segment, else 422. */
export function idParam(value, what = 'id') {
  if (!/^[1-9][0-9]{0,9}$/.test(value ?? '')) throw new HttpError(422, `Invalid ${what}`);
  return Number(value);
}

export function intQuery(query, key, { min, max, fallback }) {
  const v = query[key];
  if (v === undefined) return fallback;
  if (!/^[0-9]{1,6}$/.test(v)) throw new HttpError(422, `Invalid ${key}`);
  const n = Number(v);
  if (n < min || n > max) throw new HttpError(422, `Invalid ${key}`);
  return n;
}

export function boolQuery(query, key, fallback) {
  const v = query[key];
  if (v === undefined) return fallback;
  if (v === 'true') return true;
  if (v === 'false') return false;
  throw new HttpError(422, `Invalid ${key}`);
}

/** The page asked for by `page` and `page_size` (20 rows unless said), with its row offset. */
export function pageQuery(query) {
  const page = intQuery(query, 'page', { min: 1, max: 100000, fallback: 1 });
  const size = intQuery(query, 'page_size', { min: 1, max: 100, fallback: 20 });
  return { page, size, offset: (page - 1) * size };
}

/** The SQL condition (`AND column = ?`) and its argument for an `is_active` query; none without one. */
export function activeFilter(query, column) {
  const active = boolQuery(query, 'is_active', undefined);
  return active === undefined ? ['', []] : [` AND ${column} = ?`, [active ? 1 : 0]];
}

/** A list answer's pagination block. */
export const pagination = (page, size, total, pages) => ({ page, page_size: size, total, total_pages: pages, has_next: page < pages, has_prev: page > 1 });
