#!/usr/bin/env node
// Writes the local run's web settings to web/.env.production.local, which the web build reads
// (and which stays out of the repository). Touched only when its text changes, so the web app
// is rebuilt only then. Usage: node standin/write-local-env.mjs
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { localWebEnv } from './lib/localRun.mjs';

const target = fileURLToPath(new URL('../web/.env.production.local', import.meta.url));
const lines = Object.entries(localWebEnv()).map(([k, v]) => `${k}=${v}`);
const text = ['# Local run against the stand-ins (written by script/run and script/test).', ...lines, ''].join('\n');
if (!existsSync(target) || readFileSync(target, 'utf8') !== text) writeFileSync(target, text);
