#!/usr/bin/env node
// Checks the web app's layering: web/core and web/dictation import no feature folder and not
// web/app; a feature folder imports no other feature folder and not web/app; outside web/core
// and web/app, a web/core subfolder is imported only through its index.ts. Exits 1 on a breach.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(repo, 'web');

const FEATURES = ['floater', 'workspace', 'qc', 'insights'];
const SHARED = ['core', 'dictation'];

function* sources(dir) {
  for (const name of readdirSync(dir)) {
    if (name === 'node_modules') continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* sources(path);
    else if (/\.(ts|tsx|mts|js|mjs)$/.test(name)) yield path;
  }
}

const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(?\s*|\bvi\.mock\(\s*)['"]([^'"]+)['"]/g;

export function importsOf(text) {
  return [...text.matchAll(SPECIFIER)].map((m) => m[1]);
}

// The top folder of web/ a path lies in ('core', 'floater', ...), or null outside web/.
function topFolder(path) {
  const rel = relative(web, path);
  if (rel.startsWith('..')) return null;
  const parts = rel.split(sep);
  return parts.length > 1 ? parts[0] : null;
}

// web/core/<sub>/<file>: deeper than the subfolder's index. web/core/config is a plain file.
function bypassesIndex(target) {
  const parts = relative(join(web, 'core'), target).split(sep);
  if (parts.length < 2) return false;
  const sub = join(web, 'core', parts[0]);
  if (!existsSync(sub) || !statSync(sub).isDirectory()) return false;
  return !(parts.length === 2 && parts[1] === 'index');
}

function forbidden(from) {
  if (SHARED.includes(from)) return [...FEATURES, 'app'];
  if (FEATURES.includes(from)) return [...FEATURES.filter((f) => f !== from), 'app'];
  return [];
}

export function breaches() {
  const found = [];
  for (const file of sources(web)) {
    const from = topFolder(file);
    const banned = forbidden(from);
    if (banned.length === 0) continue;
    for (const spec of importsOf(readFileSync(file, 'utf8'))) {
      if (!spec.startsWith('.')) continue;
      const target = resolve(dirname(file), spec);
      const to = topFolder(target);
      if (to && banned.includes(to)) found.push(`${relative(repo, file)}: imports ${spec} (web/${to})`);
      else if (to === 'core' && from !== 'core' && bypassesIndex(target)) {
        found.push(`${relative(repo, file)}: imports ${spec} past its folder's index.ts`);
      }
    }
  }
  return found;
}

const found = breaches();
for (const line of found) console.error(line);
if (found.length > 0) {
  console.error(`check-layers: ${found.length} import(s) across the web app's layers`);
  process.exit(1);
}
console.log('check-layers: web app layers clean');
