// Speech deployment settings: the shared page configuration, plus the regional hosts.
// A host setting carries its scheme, so a real deployment sets "wss://…" while the default
// points at the local stand-in over plain ws on loopback.
import { config } from '../core/config';

const env = import.meta.env as Record<string, string | undefined>;
const text = (value: unknown, fallback: string): string =>
  typeof value === 'string' && value !== '' ? value : fallback;

export const DEFAULT_SPEECH_HOST = 'ws://127.0.0.1:8020/speech';

export interface SpeechSettings {
  serverRegion: string;
  accountCode: string;
  accessKey: string;
  sourceApp: string;
  lmId: string;
}

export interface SpeechHosts {
  US: string;
  INDIA: string;
}

export function speechSettings(): SpeechSettings {
  return {
    serverRegion: config.speech.serverRegion,
    accountCode: config.speech.accountCode,
    accessKey: config.speech.accessKey,
    sourceApp: config.speech.sourceApp,
    lmId: config.speech.lmId,
  };
}

export function speechHosts(): SpeechHosts {
  return {
    US: text(env.VITE_SPEECH_SERVER_US, DEFAULT_SPEECH_HOST),
    INDIA: text(env.VITE_SPEECH_SERVER_IN, DEFAULT_SPEECH_HOST),
  };
}

export const dictationPrewarmEnabled = (): boolean => config.dictationPrewarm;
export const dictationMetricsEnabled = (): boolean => config.dictationMetrics;
