// Start the stand-ins in-process (tests pass port 0 for free ports) and stop them again.
import { startBackend } from './backend/server.mjs';
import { startIdentity } from './identity/server.mjs';
import { startCollector } from './collector/server.mjs';
import { startSpeechStandin } from './speech/server.mjs';

const portOf = (value, fallback) => (value === undefined || value === '' ? fallback : Number(value));

/**
 * launchStandins({ backendPort, identityPort, collectorPort, speechPort, backendHosts, env, control })
 * Ports default to the environment settings, then to 8003 / 9099 / 8010; 0 picks a free port.
 * Launched in-process, the stand-ins serve their control routes (the tests' road) unless
 * `control` is false; the command-line start serves them only when asked.
 */
export async function launchStandins(opts = {}) {
  const env = opts.env ?? process.env;
  const control = opts.control ?? true;
  const started = [];
  try {
    const identity = await startIdentity({ env, control, port: portOf(opts.identityPort ?? env.QUOREL_IDENTITY_PORT, 9099), hosts: opts.identityHosts });
    started.push(identity);
    const backend = await startBackend({ env, control, isAccountDeleted: identity.isDeleted, port: portOf(opts.backendPort ?? env.QUOREL_BACKEND_PORT, 8003), hosts: opts.backendHosts });
    started.push(backend);
    const collector = await startCollector({ env, control, port: portOf(opts.collectorPort ?? env.QUOREL_COLLECTOR_PORT, 8010), hosts: opts.collectorHosts });
    started.push(collector);
    // A caller that asks for free ports for the others gets a free one here too.
    const speechDefault = opts.backendPort === 0 ? 0 : 8020;
    const speech = await startSpeechStandin({ env, control, port: portOf(opts.speechPort ?? env.QUOREL_SPEECH_PORT, speechDefault) });
    started.push(speech);
    const ports = { backend: backend.port, identity: identity.port, collector: collector.port, speech: speech.port };
    return {
      identity,
      backend,
      collector,
      speech,
      ports,
      urls: {
        backend: `http://127.0.0.1:${backend.port}${backend.basePath}`,
        identity: `http://127.0.0.1:${identity.port}`,
        collector: `http://127.0.0.1:${collector.port}`,
        speech: speech.url,
      },
      async stop() {
        await Promise.all(started.map((s) => s.close()));
      },
    };
  } catch (err) {
    await Promise.all(started.map((s) => s.close()));
    throw err;
  }
}
