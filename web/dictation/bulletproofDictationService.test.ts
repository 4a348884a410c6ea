import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BulletproofDictationService, CONNECTION_LOST_MESSAGE, SPEECH_UNREACHABLE_MESSAGE } from './bulletproofDictationService';
import { AugnitoService } from './augnitoService';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

class Recognizer {
  static last: Recognizer;
  continuous = false;
  interimResults = false;
  lang = '';
  maxAlternatives = 0;
  onresult: ((e: unknown) => void) | null = null;
  onerror = null;
  onend = null;
  started = 0;
  constructor() {
    Recognizer.last = this;
  }
  start() {
    this.started++;
  }
  stop() {}
}

const denied = Object.assign(new Error('denied'), { name: 'NotAllowedError' });

function layerWith(getUserMedia: () => Promise<MediaStream>, recognition = true) {
  const session = new AugnitoService({
    settings: () => ({ serverRegion: 'IN', accountCode: 'a', accessKey: 'k', sourceApp: 's', lmId: 'l' }),
    mediaDevices: { getUserMedia },
    metrics: { socketOpen() {}, tornDown() {} },
  });
  const analytics: unknown[] = [];
  const layer = new BulletproofDictationService({
    session,
    analytics: { enqueueRaw: (type, phase, payload) => analytics.push({ type, phase, payload }) },
    recognition: () => (recognition ? (Recognizer as never) : undefined),
    reinitializeDelayMs: 0,
  });
  return { session, layer, analytics };
}

describe('BulletproofDictationService', () => {
  it('a start with the microphone denied queues the failure and ends with the denial text, without a recovery', async () => {
    // Not granted yet, so nothing is pre-warmed: the start's own request is the one denied.
    const gum = vi.fn().mockRejectedValue(denied);
    const { layer, analytics } = layerWith(gum);
    const seen: string[] = [];
    layer.onStateChange((e) => seen.push(`state:${e.isRecording}`));
    layer.onError((e) => seen.push(`error:${e.code}:${e.message}`));
    await layer.initialize('u');
    await layer.startRecording();
    const text = 'Microphone permission denied. Please allow microphone access.';
    expect(analytics).toEqual([
      { type: 'stt_failure', phase: 'stt', payload: { error_type: 'recording_start_failed', message: text } },
    ]);
    // No microphone: neither a rebuilt session nor the browser recognizer could hear anything.
    expect(layer.recoveryCount).toBe(0);
    expect(layer.mode).toBe('session');
    expect(Recognizer.last?.started ?? 0).toBe(0);
    expect(seen).toEqual(['state:false', `error:RECORDING_START_FAILED:${text}`]);
  });

  it('with a recognizer, a session start that cannot reach the service records on it and reports recording', async () => {
    const stream = { getTracks: () => [] } as unknown as MediaStream;
    const { layer, session, analytics } = layerWith(vi.fn().mockResolvedValue(stream));
    const seen: string[] = [];
    layer.onStateChange((e) => seen.push(`state:${e.isRecording}`));
    await layer.initialize('u');
    vi.spyOn(session, 'startRecording').mockRejectedValue(new Error('WebSocket connection rejected by server'));
    vi.spyOn(session, 'initialize').mockRejectedValue(new Error('still down'));
    await layer.startRecording();
    expect(analytics).toHaveLength(1);
    expect(layer.mode).toBe('browser');
    expect(Recognizer.last.started).toBe(1);
    expect(seen).toEqual(['state:true']);
  });

  it('without a recognizer, a service that cannot be reached is said in plain words', async () => {
    const stream = { getTracks: () => [] } as unknown as MediaStream;
    const { layer, session } = layerWith(vi.fn().mockResolvedValue(stream), false);
    const seen: string[] = [];
    layer.onStateChange((e) => seen.push(`state:${e.isRecording}`));
    layer.onError((e) => seen.push(`error:${e.message}`));
    await layer.initialize('u');
    vi.spyOn(session, 'startRecording').mockRejectedValue(new Error('WebSocket was not created by SDK'));
    await layer.startRecording();
    expect(layer.mode).toBe('manual');
    expect(seen).toEqual(['state:false', `error:${SPEECH_UNREACHABLE_MESSAGE}`]);
  });

  it('a recording whose connection is lost and that nothing can take over is said to be lost, not left listening', async () => {
    const stream = { getTracks: () => [] } as unknown as MediaStream;
    const { layer, session } = layerWith(vi.fn().mockResolvedValue(stream), false);
    const seen: string[] = [];
    layer.onStateChange((e) => seen.push(`state:${e.isRecording}`));
    layer.onError((e) => seen.push(`error:${e.code}:${e.message}`));
    await layer.initialize('u');
    vi.spyOn(session, 'startRecording').mockResolvedValue(undefined);
    vi.spyOn(session, 'isRecording').mockReturnValue(true);
    await layer.startRecording();
    // The service drops the socket after the start answered; the new session cannot start either.
    vi.spyOn(session, 'initialize').mockRejectedValue(new Error('still down'));
    (session as unknown as { emitError(e: unknown): void }).emitError({ code: 'CONNECTION_LOST', message: 'Augnito connection lost' });
    await vi.waitFor(() => expect(layer.mode).toBe('manual'));
    expect(seen).toEqual(['state:true', 'state:false', `error:CONNECTION_LOST:${CONNECTION_LOST_MESSAGE}`]);
  });

  it('a failing subscriber does not keep the others from their events', async () => {
    const gum = vi.fn().mockRejectedValue(denied);
    const { layer } = layerWith(gum, false);
    const seen: string[] = [];
    layer.onStateChange(() => {
      throw new Error('bad screen');
    });
    layer.onStateChange((e) => seen.push(`state:${e.isRecording}`));
    layer.onError((e) => seen.push(`error:${e.code}`));
    await layer.initialize('u');
    layer.setFullTranscript('typed');
    await layer.startRecording();
    expect(seen).toEqual(['state:false', 'error:RECORDING_START_FAILED']);
    expect(await layer.stopRecording()).toBe('typed');
  });
});
