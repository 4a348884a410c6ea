// What a local run against the stand-ins sets in the web build: the identity emulator's
// address and the speech stand-in's credentials. The product has no built-in values for them.
export const LOCAL_SPEECH_ACCOUNT_CODE = '3f2b6c1e-9a7d-4e21-8c55-0b1d2e3f4a5b';
export const LOCAL_SPEECH_ACCESS_KEY = '0123456789abcdef0123456789abcdef';

export const DEFAULT_PORTS = Object.freeze({ backend: 8003, identity: 9099, collector: 8010, speech: 8020 });

/** The web build's settings for stand-ins on `ports` (defaults: their usual ports). */
export function localWebEnv(ports = {}) {
  const p = { ...DEFAULT_PORTS, ...ports };
  return {
    VITE_FIREBASE_AUTH_EMULATOR_URL: `http://127.0.0.1:${p.identity}`,
    VITE_SPEECH_ACCOUNT_CODE: LOCAL_SPEECH_ACCOUNT_CODE,
    VITE_SPEECH_ACCESS_KEY: LOCAL_SPEECH_ACCESS_KEY,
  };
}
