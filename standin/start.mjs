#!/usr/bin/env node
// Starts every stand-in, seeded, and prints one JSON line with the chosen ports when ready.
// Usage: node standin/start.mjs [--backend-port N] [--identity-port N] [--collector-port N]
//        [--speech-port N] [--port 0]
import { launchStandins } from './launch.mjs';

function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const m = /^--(backend|identity|collector|speech)?-?port(?:=(.*))?$/.exec(a);
    if (!m) throw new Error(`Unknown argument: ${a}`);
    const value = m[2] ?? argv[++i];
    if (!/^\d+$/.test(value ?? '')) throw new Error(`Bad port for ${a}`);
    const port = Number(value);
    if (m[1]) out[`${m[1]}Port`] = port;
    else out.backendPort = out.identityPort = out.collectorPort = out.speechPort = port;
  }
  return out;
}

// Control routes (log, reset, faults) only when asked: a web page could reach them otherwise.
const standins = await launchStandins({ ...parseArgs(process.argv.slice(2)), control: process.env.QUOREL_STANDIN_CONTROL === '1' });
process.stdout.write(JSON.stringify({ ready: true, ...standins.ports }) + '\n');

let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  await standins.stop();
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
