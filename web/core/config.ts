// Deployment settings, read once from the build's environment. Secrets and the identity
// emulator have no built-in values: a build gets them from its deployment, and a local run
// against the stand-ins from its run configuration (script/run, the tests).
const env = import.meta.env;

const text = (value: unknown, fallback: string): string =>
  typeof value === 'string' && value !== '' ? value : fallback;

export const DEFAULT_API_BASE_URL = 'http://localhost:8003/agentic';

export const config = {
  apiBaseUrl: text(env.VITE_API_BASE_URL, DEFAULT_API_BASE_URL),
  firebase: {
    apiKey: text(env.VITE_FIREBASE_API_KEY, 'quorel-local-api-key'),
    authDomain: text(env.VITE_FIREBASE_AUTH_DOMAIN, 'localhost'),
    projectId: text(env.VITE_FIREBASE_PROJECT_ID, 'quorel-local'),
    storageBucket: text(env.VITE_FIREBASE_STORAGE_BUCKET, 'quorel-local.appspot.com'),
    messagingSenderId: text(env.VITE_FIREBASE_MESSAGING_SENDER_ID, '000000000000'),
    appId: text(env.VITE_FIREBASE_APP_ID, '1:000000000000:web:0000000000000000'),
    measurementId: text(env.VITE_FIREBASE_MEASUREMENT_ID, 'G-LOCAL000000'),
  },
  // Unset or empty: the real identity service.
  firebaseAuthEmulatorUrl: text(env.VITE_FIREBASE_AUTH_EMULATOR_URL, ''),
  collectorUrl: text(env.VITE_COLLECTOR_URL, 'http://127.0.0.1:8010'),
  speech: {
    serverRegion: text(env.VITE_SPEECH_SERVER_REGION, 'local'),
    accountCode: text(env.VITE_SPEECH_ACCOUNT_CODE, ''),
    accessKey: text(env.VITE_SPEECH_ACCESS_KEY, ''),
    lmId: text(env.VITE_SPEECH_LM_ID, '111801201'),
    sourceApp: text(env.VITE_SPEECH_SOURCE_APP, 'Dravik-Network'),
  },
  dictationPrewarm: env.VITE_DICTATION_PREWARM !== '0',
  dictationMetrics: env.VITE_DICTATION_METRICS === '1',
} as const;
