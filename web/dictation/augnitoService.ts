// The live speech session of one window: cold start, warm pause and resume, pre-warm and the
// idle teardown, over our speech client (./sdk/augnitoClient.ts).
import {
  Augnito,
  CONNECTION_STATUS_KEY,
  SpeechServerRegion,
  type AugnitoOptions,
  type FinalResult,
} from './sdk/augnitoClient';
import { speechSettings, type SpeechSettings } from './settings';
import { dictationMetrics } from './dictationMetrics';
import { dictLog } from './dictLog';
import { isMissingDevice, microphonePermissionState } from './microphonePermission';
import type { MicrophonePermissionStatus } from './microphonePermission';
import type { DictationError } from './types';
import { DictationEvents } from './subscribers';
import { releaseTracks } from './trackRelease';
import { markCaptureStarted } from './captureMark';

export const PAUSE_IDLE_TEARDOWN_MS = 120000;
export const CONNECT_TIMEOUT_MS = 10000;

export const SpeechRegion = { INDIA: 'IN', US: 'US', EU: 'EU' } as const;
export type SpeechRegionCode = (typeof SpeechRegion)[keyof typeof SpeechRegion];

export interface SpeechConfig {
  server: SpeechRegionCode;
  accountCode: string;
  accessKey: string;
  userTag: string;
  sourceApp: string;
  lmId: string;
}

type SdkFactory = (options: AugnitoOptions) => Augnito;

export interface AugnitoServiceDeps {
  settings?: () => SpeechSettings;
  createSdk?: SdkFactory;
  storage?: Storage;
  mediaDevices?: Pick<MediaDevices, 'getUserMedia'>;
  /** The microphone permission as it stands; must never ask. */
  microphoneState?: () => Promise<MicrophonePermissionStatus>;
  metrics?: { socketOpen(): void; tornDown(): void };
  idleTeardownMs?: number;
  connectTimeoutMs?: number;
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const rawMessageOf = (err: unknown): string =>
  err instanceof Error ? err.message : typeof err === 'string' ? err : '';
const messageOf = (err: unknown): string => scrubSecrets(rawMessageOf(err));

/** The failure as it may leave the session: same text class, scrubbed message, no stack. */
function scrubbedError(err: unknown): Error {
  if (err instanceof MicrophoneError) return err;
  const raw = rawMessageOf(err);
  const clean = scrubSecrets(raw);
  if (err instanceof Error && clean === raw) return err;
  const out = new Error(clean);
  if (err instanceof Error) out.name = err.name;
  return out;
}

/** A start that cannot open the microphone; its text is meant for the user. */
export class MicrophoneError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'MicrophoneError';
  }
}

export const MIC_DENIED_TEXT = 'Microphone permission denied. Please allow microphone access.';
export const MIC_NOT_FOUND_TEXT = 'No microphone found. Please connect a microphone.';

/** The user-facing text of a failed microphone open, by the error's name. */
export function microphoneFailure(err: unknown): MicrophoneError {
  const name = (err as { name?: string })?.name;
  if (name === 'NotAllowedError' || name === 'PermissionDeniedError') return new MicrophoneError(MIC_DENIED_TEXT);
  if (isMissingDevice(err)) return new MicrophoneError(MIC_NOT_FOUND_TEXT);
  return new MicrophoneError('Microphone access failed: ' + (scrubSecrets(messageOf(err)) || name || 'unknown error'));
}

/**
 * Error texts leave the session through the console, the host's trace, error events and
 * analytics: strip any URL (the speech URL carries the account code and access key) and any
 * credential-looking query pair.
 */
export function scrubSecrets(text: string): string {
  return text
    .replace(/\b(?:wss?|https?):\/\/[^\s'"<>]*/gi, '<url>')
    .replace(/\b(accesskey|accountcode|access_key|account_code|key|token|password)=([^&\s'"]*)/gi, '$1=<hidden>');
}

/** Thrown inside a start that a stop or cleanup has abandoned. */
class StartAborted extends Error {
  constructor() {
    super('Start abandoned');
  }
}

export function buildSpeechConfig(settings: SpeechSettings, userTag: string): SpeechConfig {
  return {
    server: (settings.serverRegion ?? '').toUpperCase() === 'US' ? SpeechRegion.US : SpeechRegion.INDIA,
    accountCode: settings.accountCode,
    accessKey: settings.accessKey,
    userTag,
    sourceApp: settings.sourceApp,
    lmId: settings.lmId,
  };
}

const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/** Typed text handed to the session so that the next final is spaced after it, not glued on. */
export function typedTextToContinue(text: string): string {
  return text === '' || /\s$/.test(text) ? text : `${text} `;
}

/** Spacing and capitalisation of a final appended after `previous`. */
export function normalizeText(text: string, previous: string): string {
  let out: string;
  if (previous.endsWith('. ')) out = cap(text.trim());
  else if (/[.\-:]$/.test(previous)) out = ' ' + cap(text.trim());
  else if (previous === '' || previous.endsWith('\r\n')) out = cap(text.trim());
  else out = text.replace(/ ,/g, ',').trim();
  return out + ' ';
}

function closeDescription(ev: CloseEvent): string {
  return `code=${ev.code} reason="${ev.reason}" wasClean=${ev.wasClean}`;
}

export class AugnitoService extends DictationEvents {
  private augnitoInstance: Augnito | null = null;
  private config: SpeechConfig | null = null;
  private isInitialized = false;
  private initPromise: Promise<void> | null = null;
  /** The user tag of the initialisation in flight. */
  private initTag: string | null = null;

  private fullTranscript = '';
  private interimTranscript = '';

  private isRecordingState = false;
  private isStarting = false;
  private isStopping = false;
  private isPaused = false;
  private prewarmAborted = false;
  private prewarmPromise: Promise<boolean> | null = null;
  /** The cold start in flight (settles, never fails) and the stop count it started under. */
  private startPromise: Promise<void> | null = null;
  private startEpoch = -1;
  /** Bumped by every stop and cleanup; a start that sees it change gives up. */
  private abortEpoch = 0;

  private idleTeardownTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly closeSeen = new WeakMap<WebSocket, string>();

  private readonly settings: () => SpeechSettings;
  private readonly createSdk: SdkFactory;
  private readonly storage: () => Storage;
  private readonly mediaDevices: () => Pick<MediaDevices, 'getUserMedia'>;
  private readonly microphoneState: () => Promise<MicrophonePermissionStatus>;
  private readonly metrics: { socketOpen(): void; tornDown(): void };
  private readonly idleTeardownMs: number;
  private readonly connectTimeoutMs: number;

  constructor(deps: AugnitoServiceDeps = {}) {
    super();
    this.settings = deps.settings ?? speechSettings;
    this.storage = () => deps.storage ?? window.localStorage;
    this.mediaDevices = () => deps.mediaDevices ?? navigator.mediaDevices;
    this.microphoneState = deps.microphoneState ?? microphonePermissionState;
    this.createSdk =
      deps.createSdk ?? ((o) => new Augnito(o, { storage: this.storage(), mediaDevices: deps.mediaDevices }));
    this.metrics = deps.metrics ?? dictationMetrics;
    this.idleTeardownMs = deps.idleTeardownMs ?? PAUSE_IDLE_TEARDOWN_MS;
    this.connectTimeoutMs = deps.connectTimeoutMs ?? CONNECT_TIMEOUT_MS;
  }

  // ---- initialisation ---------------------------------------------------------------------

  /**
   * Builds the settings and a fresh instance for `userTag`. Initialised for another user, that
   * user's session ends first: nothing of it (socket, microphone, pre-warm, tag) serves the next.
   */
  initialize(userTag: string): Promise<void> {
    if (this.isInitialized && this.config?.userTag === userTag) return Promise.resolve();
    if (this.initPromise && this.initTag === userTag) return this.initPromise;
    const previous = this.initPromise;
    const attempt = (async () => {
      if (previous) await previous.catch(() => {});
      await Promise.resolve();
      if (this.isInitialized || this.augnitoInstance) {
        dictLog('session', 'another user: ending the previous session');
        this.endSession();
      }
      try {
        this.config = buildSpeechConfig(this.settings(), userTag);
        await this.createFreshSDKInstance();
        this.isInitialized = true;
        dictLog('session', 'initialised');
      } catch (raw) {
        const err = scrubbedError(raw);
        console.error('Failed to initialize Augnito SDK:', err.message);
        this.emitError({ code: 'INIT_FAILED', message: 'Failed to initialize Augnito SDK', details: err });
        throw err;
      }
    })();
    this.initPromise = attempt;
    this.initTag = userTag;
    const clear = () => {
      if (this.initPromise === attempt) {
        this.initPromise = null;
        this.initTag = null;
      }
    };
    attempt.then(clear, clear);
    return attempt;
  }

  private async createFreshSDKInstance(): Promise<Augnito> {
    if (this.augnitoInstance) this.releaseMedia(this.augnitoInstance);
    this.augnitoInstance = null;
    this.writeStatus('Off');
    const c = this.config;
    if (!c) throw new Error('Augnito service not initialized. Call initialize() first.');
    const sdk = this.createSdk({
      server: c.server === SpeechRegion.US ? SpeechServerRegion.US : SpeechServerRegion.INDIA,
      accountCode: c.accountCode,
      accessKey: c.accessKey,
      userTag: c.userTag,
      sourceApp: c.sourceApp,
      lmId: c.lmId,
    });
    for (let i = 0; i < 20 && !sdk._webClient; i++) await sleep(100);
    if (!sdk._webClient) throw new Error('SDK initialization failed - _webClient not created');
    for (let i = 0; i < 20 && typeof sdk._webClient._config?.prepareSpeechURL !== 'function'; i++) await sleep(100);
    if (typeof sdk._webClient._config?.prepareSpeechURL !== 'function') {
      throw new Error('SDK initialization failed - config not ready');
    }
    this.checkSpeechUrl(sdk);
    this.installCallbacks(sdk);
    this.augnitoInstance = sdk;
    return sdk;
  }

  /** The URL holds the credentials: only its validity is reported, never the URL. */
  private checkSpeechUrl(sdk: Augnito): void {
    const url = sdk._webClient._config.prepareSpeechURL();
    if (!url || url.includes('undefined')) throw new Error('SDK initialization failed - prepared speech URL is invalid');
  }

  private installCallbacks(sdk: Augnito): void {
    const current = () => this.augnitoInstance === sdk;
    // Text heard outside a recording (a pre-warmed session before its first press, a session
    // left idle) is not the user's dictation. A warm pause still takes the last words said before it.
    const listening = () => !sdk._webClient._holdAudio && (this.isRecordingState || this.isStarting || this.isPaused);
    const dropped = (kind: string) => {
      if (listening()) return false;
      dictLog('session', `${kind} dropped: not recording`);
      return true;
    };
    sdk.onPartialResult = (text: string) => {
      if (!current() || dropped('partial')) return;
      this.interimTranscript = text;
      this.emitTranscript({ transcript: text, isFinal: false, confidence: 0.8 });
    };
    sdk.onFinalResult = (result: FinalResult) => {
      if (!current() || dropped('final')) return true;
      const text = result?.receivedText;
      if (typeof text === 'string' && text !== '') {
        this.fullTranscript += normalizeText(text, this.fullTranscript);
        this.emitTranscript({ transcript: this.fullTranscript, isFinal: true, confidence: 0.95 });
      }
      return true;
    };
    sdk.onStateChanged = (connected?: boolean) => {
      if (!current()) return;
      if (!connected && this.isRecordingState) {
        this.emitError({ code: 'CONNECTION_LOST', message: 'Augnito connection lost' });
      }
    };
    sdk.onIdleMic = () => {
      if (!current()) return;
      dictLog('session', 'service ended the session after silence');
      this.cancelIdleTeardown();
      this.isPaused = false;
      if (this.isRecordingState) {
        this.isRecordingState = false;
        this.emitState(false);
      }
    };
  }

  // ---- connection -------------------------------------------------------------------------

  private async ensureMicrophonePermission(): Promise<void> {
    let stream: MediaStream;
    try {
      stream = await this.mediaDevices().getUserMedia({ audio: true });
    } catch (err) {
      throw microphoneFailure(err);
    }
    markCaptureStarted();
    stream.getTracks().forEach((t) => t.stop());
  }

  private watchClose(socket: WebSocket): void {
    if (this.closeSeen.has(socket)) return;
    this.closeSeen.set(socket, '');
    socket.addEventListener('close', (ev) => this.closeSeen.set(socket, closeDescription(ev as CloseEvent)));
  }

  private closeSuffix(socket: WebSocket): string {
    const d = this.closeSeen.get(socket);
    return d ? ` (${d})` : '';
  }

  /** `hold`: the session opens muted and sends no audio until a resume (a pre-warm). */
  private async tryToggleAndWaitForOpen(sdk: Augnito, aborted: () => boolean, hold: boolean): Promise<void> {
    await this.ensureMicrophonePermission();
    if (aborted()) throw new StartAborted();
    const wc = sdk._webClient;
    wc._isConnecting = false;
    this.writeStatus('Off');
    this.releaseMedia(sdk);
    this.checkSpeechUrl(sdk);
    wc._holdAudio = hold;
    sdk.toggleListening();
    if (wc._speechSocket) this.watchClose(wc._speechSocket);

    const deadline = Date.now() + this.connectTimeoutMs;
    let step = 50;
    let openReported: WebSocket | null = null;
    for (;;) {
      await sleep(step);
      step = Math.min(step + 50, 300);
      if (aborted()) throw new StartAborted();
      const s = wc._speechSocket;
      if (s) {
        this.watchClose(s);
        if (s.readyState === WebSocket.OPEN) {
          if (openReported !== s) {
            openReported = s;
            this.metrics.socketOpen();
          }
          // Muting and resuming act on the client's microphone stream, so wait for it too.
          if (wc._audioStream) return;
        } else if (s.readyState === WebSocket.CLOSED || s.readyState === WebSocket.CLOSING) {
          // The client closes its socket itself when it cannot open the microphone.
          if (wc._microphoneError) throw microphoneFailure(wc._microphoneError);
          // The close event comes after the state changes: wait a poll for its details.
          if (!this.closeSeen.get(s) && Date.now() < deadline) continue;
          throw new Error('WebSocket connection rejected by server' + this.closeSuffix(s));
        }
      }
      if (Date.now() >= deadline) {
        if (wc._microphoneError) throw microphoneFailure(wc._microphoneError);
        if (!s) throw new Error('WebSocket was not created by SDK');
        if (s.readyState === WebSocket.OPEN) throw new MicrophoneError('Microphone access failed: the microphone did not start');
        throw new Error(`WebSocket did not reach OPEN state (readyState: ${s.readyState})` + this.closeSuffix(s));
      }
    }
  }

  /** One attempt, then one more on a fresh instance; gives up at once when abandoned. */
  private async connectWithRetry(aborted: () => boolean, hold = false): Promise<void> {
    try {
      await this.tryToggleAndWaitForOpen(this.augnitoInstance!, aborted, hold);
    } catch (first) {
      if (first instanceof StartAborted || aborted()) throw new StartAborted();
      dictLog('session', 'connection attempt failed, retrying on a fresh instance: ' + messageOf(first));
      const sdk = await this.createFreshSDKInstance();
      if (aborted()) throw new StartAborted();
      await this.tryToggleAndWaitForOpen(sdk, aborted, hold);
    }
    if (aborted()) throw new StartAborted();
  }

  // ---- recording --------------------------------------------------------------------------

  async startRecording(): Promise<void> {
    // Taken before any wait: a stop from here on wins over this start.
    const epoch = this.abortEpoch;
    const aborted = () => this.abortEpoch !== epoch;
    if (this.prewarmPromise) {
      // Speech must not be lost to a pre-warm still connecting: wait for it, then resume.
      await this.prewarmPromise.catch(() => false);
      if (aborted()) return;
      if (this.isRecordingState || this.resumeRecording()) return;
    }
    if (this.startPromise && this.startEpoch !== this.abortEpoch) {
      // A start that a stop abandoned still holds the client until it lets go.
      await this.startPromise;
      if (aborted()) return;
    }
    if (this.isStarting || this.isRecordingState) return;
    if (!this.isInitialized || !this.config || !this.augnitoInstance) {
      throw new Error('Augnito service not initialized. Call initialize() first.');
    }
    this.isStarting = true;
    this.interimTranscript = '';
    const run = this.coldStart(aborted);
    this.startPromise = run.then(
      () => undefined,
      () => undefined,
    );
    this.startEpoch = epoch;
    try {
      await run;
    } finally {
      this.isStarting = false;
      if (this.startEpoch === epoch) this.startPromise = null;
    }
  }

  private async coldStart(aborted: () => boolean): Promise<void> {
    try {
      await this.connectWithRetry(aborted);
      this.isRecordingState = true;
      this.isPaused = false;
      this.cancelIdleTeardown();
      this.emitState(true);
      dictLog('session', 'recording');
    } catch (raw) {
      if (raw instanceof StartAborted || aborted()) {
        // A stop came first: close whatever this start opened and report nothing.
        if (this.augnitoInstance) this.releaseMedia(this.augnitoInstance);
        this.writeStatus('Off');
        return;
      }
      const err = scrubbedError(raw);
      this.emitError({
        code: 'RECORDING_START_FAILED',
        message: err.message || 'Failed to start recording',
        details: err,
      });
      throw err;
    }
  }

  /** Whether the session is recording now (not starting, not paused). */
  isRecording(): boolean {
    return this.isRecordingState;
  }

  async stopRecording(): Promise<string> {
    if (this.isStopping) return this.fullTranscript;
    this.isStopping = true;
    this.abortEpoch++;
    try {
      this.cancelIdleTeardown();
      this.isPaused = false;
      this.isRecordingState = false;
      this.emitState(false);
      const sdk = this.augnitoInstance;
      if (sdk) {
        this.releaseMedia(sdk, { tracksLater: true });
        sdk._webClient._isConnecting = false;
        this.writeStatus('Off');
      }
      this.metrics.tornDown();
      return this.fullTranscript;
    } catch (err) {
      this.isRecordingState = false;
      this.emitError({ code: 'RECORDING_STOP_FAILED', message: 'Failed to stop recording', details: err });
      throw err;
    } finally {
      this.isStopping = false;
    }
  }

  pauseRecording(): boolean {
    const wc = this.augnitoInstance?._webClient;
    if (!this.isRecordingState || !wc?._audioStream || wc._speechSocket?.readyState !== WebSocket.OPEN) return false;
    try {
      wc._audioStream.getAudioTracks().forEach((t) => (t.enabled = false));
    } catch {
      return false;
    }
    this.isPaused = true;
    this.isRecordingState = false;
    this.emitState(false);
    this.armIdleTeardown();
    return true;
  }

  resumeRecording(): boolean {
    const wc = this.augnitoInstance?._webClient;
    if (!this.isPaused || !wc?._audioStream || wc._speechSocket?.readyState !== WebSocket.OPEN) {
      this.isPaused = false;
      return false;
    }
    this.cancelIdleTeardown();
    try {
      wc._holdAudio = false;
      wc._audioStream.getAudioTracks().forEach((t) => (t.enabled = true));
    } catch {
      this.isPaused = false;
      return false;
    }
    this.isPaused = false;
    this.isRecordingState = true;
    this.interimTranscript = '';
    this.emitState(true);
    return true;
  }

  canResume(): boolean {
    const wc = this.augnitoInstance?._webClient;
    return this.isPaused && !!wc?._audioStream && wc._speechSocket?.readyState === WebSocket.OPEN;
  }

  async prewarm(): Promise<boolean> {
    if (!this.isInitialized || !this.augnitoInstance || this.isRecordingState || this.isStarting || this.isStopping) {
      return false;
    }
    if (this.canResume()) return true;
    this.isStarting = true;
    this.prewarmAborted = false;
    const epoch = this.abortEpoch;
    const aborted = () => this.abortEpoch !== epoch;
    const run = (async () => {
      try {
        // Muted from the first moment: no audio leaves before the first press.
        await this.connectWithRetry(aborted, true);
        const sdk = this.augnitoInstance!;
        if (this.prewarmAborted) {
          this.releaseMedia(sdk);
          this.isPaused = false;
          return false;
        }
        sdk._webClient._audioStream?.getAudioTracks().forEach((t) => (t.enabled = false));
        this.isPaused = true;
        this.isRecordingState = false;
        this.interimTranscript = '';
        this.armIdleTeardown();
        return true;
      } catch (err) {
        if (err instanceof StartAborted || aborted()) {
          if (this.augnitoInstance) this.releaseMedia(this.augnitoInstance);
        } else {
          dictLog('session', 'pre-warm failed: ' + messageOf(err));
        }
        this.isPaused = false;
        return false;
      } finally {
        this.isStarting = false;
      }
    })();
    this.prewarmPromise = run;
    try {
      return await run;
    } finally {
      if (this.prewarmPromise === run) this.prewarmPromise = null;
    }
  }

  cancelPrewarm(): void {
    this.prewarmAborted = true;
  }

  /**
   * Opens and closes the microphone once so the first start is quick, but only where it is
   * already granted: until then the question waits for the user's first dictation.
   */
  async preWarmAudioStream(): Promise<void> {
    try {
      const state = await this.microphoneState().catch(() => 'unknown' as const);
      if (state !== 'granted') {
        dictLog('session', 'microphone not granted yet (' + state + '): asking at the first start');
        return;
      }
      await this.ensureMicrophonePermission();
    } catch (err) {
      console.warn('Microphone probe failed:', messageOf(err));
    }
  }

  // ---- idle teardown ----------------------------------------------------------------------

  private armIdleTeardown(): void {
    this.cancelIdleTeardown();
    this.idleTeardownTimer = setTimeout(() => {
      this.idleTeardownTimer = null;
      if (!this.isPaused) return;
      this.isPaused = false;
      dictLog('session', 'paused session idle, tearing down');
      this.stopRecording().catch(() => {});
    }, this.idleTeardownMs);
  }

  private cancelIdleTeardown(): void {
    if (this.idleTeardownTimer !== null) clearTimeout(this.idleTeardownTimer);
    this.idleTeardownTimer = null;
  }

  // ---- teardown helpers -------------------------------------------------------------------

  /**
   * Closes the socket and stops the recorder and microphone of an instance; ignores failures.
   * `tracksLater`: the microphone's tracks are muted now and stopped a task later, or once a
   * report no longer waits (trackRelease.ts): no word is heard once the socket is closed.
   */
  private releaseMedia(sdk: Augnito, { tracksLater = false } = {}): void {
    const wc = sdk._webClient;
    if (!wc) return;
    try {
      wc._speechSocket?.close();
    } catch {
      // ignore
    }
    wc._speechSocket = null;
    try {
      wc._recorder?.stopRecording();
    } catch {
      // ignore
    }
    wc._recorder = null;
    const tracks = wc._audioStream?.getTracks() ?? [];
    wc._audioStream = null;
    releaseTracks(tracks, tracksLater ? 'next-task' : 'now');
  }

  private writeStatus(value: string): void {
    try {
      this.storage().setItem(CONNECTION_STATUS_KEY, value);
    } catch {
      // ignore
    }
  }

  /**
   * Ends everything of the current user's session at once: a start or pre-warm in flight is
   * abandoned, the socket closed, the microphone released, the settings dropped. The next start
   * needs `initialize` again. Subscribers stay.
   */
  endSession(): void {
    this.abortEpoch++;
    this.prewarmAborted = true;
    this.cancelIdleTeardown();
    const wasRecording = this.isRecordingState;
    this.isRecordingState = false;
    this.isPaused = false;
    const sdk = this.augnitoInstance;
    if (sdk) {
      this.releaseMedia(sdk);
      if (sdk._webClient) sdk._webClient._isConnecting = false;
    }
    this.augnitoInstance = null;
    this.config = null;
    this.isInitialized = false;
    this.writeStatus('Off');
    this.fullTranscript = '';
    this.interimTranscript = '';
    if (wasRecording) this.emitState(false);
  }

  cleanup(): void {
    this.abortEpoch++;
    this.cancelIdleTeardown();
    if (this.isRecordingState) {
      this.stopRecording().catch((err) => console.error('Failed to stop recording during cleanup:', messageOf(err)));
    }
    if (this.augnitoInstance) this.releaseMedia(this.augnitoInstance);
    this.augnitoInstance = null;
    this.isInitialized = false;
    this.isPaused = false;
    this.transcriptSubscribers.clear();
    this.errorSubscribers.clear();
    this.stateSubscribers.clear();
    this.fullTranscript = '';
    this.interimTranscript = '';
  }

  // ---- transcripts and subscribers --------------------------------------------------------

  getFullTranscript(): string {
    return this.fullTranscript;
  }

  setFullTranscript(text: string): void {
    this.fullTranscript = text;
  }

  resetTranscript(): void {
    this.fullTranscript = '';
    this.interimTranscript = '';
  }

  getInterimTranscript(): string {
    return this.interimTranscript;
  }

  isReady(): boolean {
    return this.isInitialized;
  }

  protected override emitError(e: DictationError): void {
    console.error('Augnito SDK error:', { code: e.code, message: e.message, details: messageOf(e.details) || undefined });
    super.emitError(e);
  }
}

export const augnitoService = new AugnitoService();
