// The dictation entry point of a page: the speech session behind a layer that never fails
// towards the caller. Session failures are recorded, then recovered by rebuilding the session
// or by the web view's own speech recognition.
import { analyticsService } from '../core/analytics';
import { augnitoService, MicrophoneError, scrubSecrets, type AugnitoService } from './augnitoService';
import { dictLog } from './dictLog';
import type { DictationError, RecordingControl, Unsubscribe } from './types';
import { DictationEvents, guarded } from './subscribers';

type Session = Pick<
  AugnitoService,
  | RecordingControl
  | 'cancelPrewarm'
  | 'preWarmAudioStream'
  | 'onTranscript'
  | 'onError'
  | 'onStateChange'
  | 'getFullTranscript'
  | 'setFullTranscript'
  | 'resetTranscript'
  | 'getInterimTranscript'
  | 'isReady'
  | 'cleanup'
  | 'endSession'
> &
  Partial<Pick<AugnitoService, 'isRecording'>>;

interface RecognitionResultLike {
  isFinal: boolean;
  0: { transcript: string };
}
interface RecognitionEventLike {
  resultIndex: number;
  results: ArrayLike<RecognitionResultLike>;
}
export interface SpeechRecognitionLike {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  maxAlternatives: number;
  onresult: ((e: RecognitionEventLike) => void) | null;
  onerror: ((e: { error?: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}
type RecognitionCtor = new () => SpeechRecognitionLike;

export interface BulletproofDeps {
  session?: Session;
  analytics?: { enqueueRaw(eventType: string, phase: string, payload: Record<string, unknown>): void };
  /** The browser's recognizer constructor, when the web view has one. */
  recognition?: () => RecognitionCtor | undefined;
  reinitializeDelayMs?: number;
}

export const MANUAL_MODE_MESSAGE = 'All automatic transcription methods failed. Manual typing mode enabled.';
/** What the user reads when the speech service cannot be reached and nothing else transcribes. */
export const SPEECH_UNREACHABLE_MESSAGE =
  'Dictation is not available: the speech service cannot be reached. Check your connection and try again.';

export const DICTATION_UNAVAILABLE_MESSAGE = 'Dictation is not available right now: speech recognition could not be started.';
export const CONNECTION_LOST_MESSAGE = 'Dictation stopped: the connection to the speech service was lost.';

const messageOf = (err: unknown): string =>
  scrubSecrets(err instanceof Error ? err.message : typeof err === 'string' ? err : '');

/** A start that cannot open a microphone: no road can hear the user, so the start ends. */
const isMicrophoneFailure = (err: unknown): boolean =>
  err instanceof MicrophoneError || (err as { name?: string })?.name === 'MicrophoneError';
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function browserRecognition(): RecognitionCtor | undefined {
  if (typeof window === 'undefined') return undefined;
  const w = window as unknown as { SpeechRecognition?: RecognitionCtor; webkitSpeechRecognition?: RecognitionCtor };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition;
}

export class BulletproofDictationService extends DictationEvents {
  private userId = '';
  private isInitialized = false;
  private recoveryMode = false;
  private recoveryAttempts = 0;
  readonly maxRecoveryAttempts = 3;
  private isInternallyRecording = false;
  private fallbackTranscript = '';
  private fallbackInterimTranscript = '';
  private lastKnownTranscript = '';
  private speechRecognition: SpeechRecognitionLike | null = null;
  private manualModeActive = false;
  private sessionSubscriptions: Unsubscribe[] = [];
  private startInFlight = false;
  private initPromise: Promise<void> | null = null;
  /** A recording whose lost connection is being rebuilt: the session's own stop is not the user's. */
  private carryingOver = false;

  private readonly session: Session;
  private readonly analytics: () => NonNullable<BulletproofDeps['analytics']>;
  private readonly recognition: () => RecognitionCtor | undefined;
  private readonly reinitializeDelayMs: number;

  constructor(deps: BulletproofDeps = {}) {
    super();
    this.session = deps.session ?? augnitoService;
    this.analytics = () => deps.analytics ?? analyticsService;
    this.recognition = deps.recognition ?? browserRecognition;
    this.reinitializeDelayMs = deps.reinitializeDelayMs ?? 2000;
  }

  // ---- initialisation and forwarding ------------------------------------------------------

  initialize(userId: string): Promise<void> {
    const run = this.runInitialize(userId);
    this.initPromise = run;
    const clear = () => {
      if (this.initPromise === run) this.initPromise = null;
    };
    run.then(clear, clear);
    return run;
  }

  private async runInitialize(userId: string): Promise<void> {
    if (this.userId !== '' && userId !== this.userId) this.endSession();
    this.userId = userId;
    try {
      await this.session.initialize(userId);
      // Subscribed before the microphone probe, so nothing the session reports meanwhile is lost.
      this.subscribeToSession();
      this.recoveryMode = false;
      this.recoveryAttempts = 0;
      await this.session.preWarmAudioStream();
      this.isInitialized = true;
    } catch (err) {
      this.queueFailure('initialization_failed', err);
      this.isInitialized = true;
      await this.enterRecoveryMode();
    }
    this.isInitialized = true;
  }

  /** One subscription per session, however often the layer is initialised. */
  private subscribeToSession(): void {
    for (const off of this.sessionSubscriptions) guarded(off);
    this.sessionSubscriptions = [
      this.session.onTranscript((e) => {
        this.lastKnownTranscript = this.session.getFullTranscript();
        this.emitTranscript(e);
      }),
      this.session.onStateChange((e) => {
        if (!this.carryingOver) this.emitState(e.isRecording);
      }),
      this.session.onError((e) => this.absorb(e)),
    ];
  }

  private absorb(e: DictationError): void {
    console.warn('Dictation error absorbed:', e.code, e.message);
    switch (e.code) {
      case 'CONNECTION_LOST':
        if (this.recoveryAttempts < this.maxRecoveryAttempts) {
          void this.recoverRecording();
        } else {
          this.enterManualMode('CONNECTION_LOST', CONNECTION_LOST_MESSAGE);
        }
        break;
      case 'RECORDING_START_FAILED':
        // A start of this layer, or of a rebuilt recording, handles its own failure.
        if (!this.startInFlight && !this.carryingOver) this.startFallbackRecording();
        break;
      case 'RECORDING_STOP_FAILED':
        this.stopFallbackRecording();
        break;
      default:
        if (this.recoveryAttempts < this.maxRecoveryAttempts) void this.enterRecoveryMode();
    }
  }

  private queueFailure(errorType: string, err: unknown): void {
    try {
      this.analytics().enqueueRaw('stt_failure', 'stt', { error_type: errorType, message: messageOf(err) || 'unknown' });
    } catch {
      // Analytics never disturbs dictation.
    }
  }

  // ---- recovery ---------------------------------------------------------------------------

  /** Answers whether a strategy took over. */
  private async enterRecoveryMode(): Promise<boolean> {
    this.recoveryMode = true;
    this.recoveryAttempts += 1;
    console.warn(`Entering recovery mode (attempt ${this.recoveryAttempts})`);
    const strategies: Array<[string, () => Promise<void>]> = [
      ['sdk_reinitialize', () => this.reinitializeSession()],
      ['browser_speech_api', () => this.createBrowserRecognizer()],
    ];
    for (const [name, run] of strategies) {
      try {
        await run();
        dictLog('recovery', `strategy '${name}' succeeded`);
        return true;
      } catch (err) {
        console.warn(`Recovery strategy '${name}' failed:`, messageOf(err));
      }
    }
    return false;
  }

  /**
   * The connection of a recording was lost: rebuild, and let the recording go on in the rebuilt
   * session (or the browser recognizer) with the text it had. When nothing can take over, the
   * user is told, so no screen keeps showing a listening microphone.
   */
  private async recoverRecording(): Promise<void> {
    const wasRecording = this.isInternallyRecording;
    const text = this.lastKnownTranscript;
    this.carryingOver = wasRecording;
    try {
      const recovered = await this.enterRecoveryMode();
      if (!this.isInternallyRecording || this.manualModeActive) return;
      if (recovered && !this.recoveryMode) {
        this.session.setFullTranscript(text);
        await this.session.startRecording();
        if (!this.isInternallyRecording) return;
        if (!this.sessionRecording()) throw new Error('the rebuilt session is not recording');
        dictLog('recovery', 'recording continues in the rebuilt session');
        this.emitState(true);
        return;
      }
      if (recovered && this.startFallbackRecording(CONNECTION_LOST_MESSAGE, 'CONNECTION_LOST')) {
        dictLog('recovery', 'recording continues on the browser recognizer');
        this.emitState(true);
        return;
      }
      if (!this.manualModeActive) this.enterManualMode('CONNECTION_LOST', CONNECTION_LOST_MESSAGE);
    } catch (err) {
      console.warn('Recording could not go on after the lost connection:', messageOf(err));
      if (this.isInternallyRecording && !this.manualModeActive) this.enterManualMode('CONNECTION_LOST', CONNECTION_LOST_MESSAGE);
    } finally {
      this.carryingOver = false;
    }
  }

  private async reinitializeSession(): Promise<void> {
    try {
      this.session.cleanup();
      await sleep(this.reinitializeDelayMs);
      await this.session.initialize(this.userId);
      await this.session.preWarmAudioStream();
      this.subscribeToSession();
      this.recoveryMode = false;
    } catch (err) {
      throw new Error('SDK reinitialize failed: ' + messageOf(err));
    }
  }

  private async createBrowserRecognizer(): Promise<void> {
    const Ctor = this.recognition();
    if (!Ctor) throw new Error('Browser Speech Recognition not available');
    const rec = new Ctor();
    rec.continuous = true;
    rec.interimResults = true;
    rec.lang = 'en-US';
    rec.maxAlternatives = 1;
    rec.onresult = (e) => this.onRecognitionResult(e);
    rec.onerror = (e) => {
      console.warn('Browser speech recognition error:', e?.error);
      if (e?.error === 'not-allowed') console.warn('Browser speech recognition: microphone permission denied');
    };
    rec.onend = () => {
      if (this.isInternallyRecording && !this.manualModeActive && this.speechRecognition === rec) {
        try {
          rec.start();
        } catch (err) {
          console.warn('Browser speech recognition restart failed:', messageOf(err));
        }
      }
    };
    this.speechRecognition = rec;
  }

  private onRecognitionResult(e: RecognitionEventLike): void {
    let finalText = '';
    let interimText = '';
    for (let i = e.resultIndex; i < e.results.length; i++) {
      const r = e.results[i];
      const t = r?.[0]?.transcript ?? '';
      if (r.isFinal) finalText += t;
      else interimText += t;
    }
    if (finalText.trim() !== '') {
      this.fallbackTranscript += finalText + ' ';
      this.emitTranscript({ transcript: this.fallbackTranscript, isFinal: true, confidence: 0.8 });
    }
    if (interimText.trim() !== '') {
      this.fallbackInterimTranscript = interimText;
      this.emitTranscript({ transcript: interimText, isFinal: false, confidence: 0.6 });
    }
  }

  /** Starts the browser recognizer; answers whether anything is transcribing. */
  private startFallbackRecording(manualMessage = MANUAL_MODE_MESSAGE, code: 'RECORDING_START_FAILED' | 'CONNECTION_LOST' = 'RECORDING_START_FAILED'): boolean {
    if (this.speechRecognition && !this.manualModeActive) {
      try {
        this.speechRecognition.start();
        return true;
      } catch (err) {
        if (messageOf(err).includes('already started')) return true;
        console.warn('Browser speech recognition failed to start:', messageOf(err));
      }
    }
    this.enterManualMode(code, manualMessage);
    return false;
  }

  /**
   * Nothing transcribes: say so, so that screens stop showing a listening microphone and can
   * tell the user. The recording stays open in this layer, so a stop still answers the text set
   * before it.
   */
  private enterManualMode(code: 'RECORDING_START_FAILED' | 'CONNECTION_LOST', message = MANUAL_MODE_MESSAGE): void {
    this.manualModeActive = true;
    console.warn(MANUAL_MODE_MESSAGE);
    this.emitState(false);
    this.emitError({ code, message });
  }

  private stopFallbackRecording(): void {
    if (this.speechRecognition) {
      try {
        this.speechRecognition.stop();
      } catch (err) {
        console.warn('Browser speech recognition failed to stop:', messageOf(err));
      }
    }
    this.manualModeActive = false;
  }

  /**
   * The signed-in user went or changed: the recording, the pre-warm, the socket and the
   * microphone all end now, with the words, and the next start initialises for the next user.
   */
  endSession(): void {
    this.isInternallyRecording = false;
    this.carryingOver = false;
    this.stopFallbackRecording();
    this.speechRecognition = null;
    for (const off of this.sessionSubscriptions) guarded(off);
    this.sessionSubscriptions = [];
    try {
      this.session.endSession();
    } catch (err) {
      console.warn('Ending the speech session failed:', messageOf(err));
    }
    this.userId = '';
    this.isInitialized = false;
    this.recoveryMode = false;
    this.recoveryAttempts = 0;
    this.fallbackTranscript = '';
    this.fallbackInterimTranscript = '';
    this.lastKnownTranscript = '';
    this.emitState(false);
  }

  // ---- recording --------------------------------------------------------------------------

  async startRecording(): Promise<void> {
    this.isInternallyRecording = true;
    // Finals of a browser recording go on top of the text the caller set before the start.
    this.fallbackTranscript = this.fallbackBase();
    this.fallbackInterimTranscript = '';
    this.startInFlight = true;
    try {
      // A start right after the screen mounted waits for the session it is being given.
      if (this.initPromise) await this.initPromise;
      if (!this.isInternallyRecording) return;
      let failure: unknown = null;
      if (!this.recoveryMode) {
        try {
          await this.session.startRecording();
          // Recording is reported only when the session records: a start that a stop
          // abandoned, or one that found another start in flight, has nothing to show yet.
          if (this.isInternallyRecording && this.sessionRecording()) this.emitState(true);
          return;
        } catch (err) {
          failure = err;
          this.queueFailure('recording_start_failed', err);
          if (isMicrophoneFailure(err)) {
            // Neither the session nor the browser recognizer can hear without a microphone.
            this.isInternallyRecording = false;
            this.emitState(false);
            this.emitError({ code: 'RECORDING_START_FAILED', message: messageOf(err) });
            return;
          }
          await this.enterRecoveryMode();
        }
      }
      if (!this.isInternallyRecording) return;
      if (this.startFallbackRecording(failure ? SPEECH_UNREACHABLE_MESSAGE : DICTATION_UNAVAILABLE_MESSAGE)) this.emitState(true);
    } finally {
      this.startInFlight = false;
    }
  }

  private sessionRecording(): boolean {
    return typeof this.session.isRecording === 'function' ? this.session.isRecording() : true;
  }

  private fallbackBase(): string {
    const base = this.lastKnownTranscript;
    return base === '' || /\s$/.test(base) ? base : base + ' ';
  }

  async stopRecording(): Promise<string> {
    this.isInternallyRecording = false;
    if (!this.recoveryMode && this.session.isReady()) {
      try {
        const text = await this.session.stopRecording();
        this.emitState(false);
        if (text.trim() !== '') return text;
      } catch (err) {
        console.warn('Session stop failed:', messageOf(err));
      }
    }
    const answer = this.fallbackTranscript.trim() !== '' ? this.fallbackTranscript.trim() : this.lastKnownTranscript || '';
    this.stopFallbackRecording();
    this.emitState(false);
    return answer;
  }

  pauseRecording(): boolean {
    const ok = this.forward(() => this.session.pauseRecording());
    if (ok) {
      this.isInternallyRecording = false;
      this.emitState(false);
    }
    return ok;
  }

  resumeRecording(): boolean {
    const ok = this.forward(() => this.session.resumeRecording());
    if (ok) {
      this.isInternallyRecording = true;
      this.emitState(true);
    }
    return ok;
  }

  canResume(): boolean {
    return this.forward(() => this.session.canResume());
  }

  async prewarm(): Promise<boolean> {
    if (this.recoveryMode || !this.session.isReady()) return false;
    try {
      return await this.session.prewarm();
    } catch {
      return false;
    }
  }

  cancelPrewarm(): void {
    try {
      this.session.cancelPrewarm();
    } catch {
      // ignore
    }
  }

  private forward(fn: () => boolean): boolean {
    if (this.recoveryMode || !this.session.isReady()) return false;
    try {
      return fn();
    } catch {
      return false;
    }
  }

  // ---- transcripts ------------------------------------------------------------------------

  getFullTranscript(): string {
    if (!this.recoveryMode && this.session.isReady()) {
      const t = this.session.getFullTranscript();
      if (t.trim() !== '') return t;
    }
    return this.fallbackTranscript || this.lastKnownTranscript;
  }

  setFullTranscript(text: string): void {
    if (!this.recoveryMode && this.session.isReady()) this.session.setFullTranscript(text);
    this.fallbackTranscript = text;
    this.lastKnownTranscript = text;
  }

  resetTranscript(): void {
    if (this.session.isReady()) this.session.resetTranscript();
    this.fallbackTranscript = '';
    this.fallbackInterimTranscript = '';
    this.lastKnownTranscript = '';
  }

  getInterimTranscript(): string {
    if (!this.recoveryMode && this.session.isReady()) {
      const t = this.session.getInterimTranscript();
      if (t !== '') return t;
    }
    return this.fallbackInterimTranscript;
  }

  isReady(): boolean {
    return this.isInitialized;
  }

  /** For screens and tests: which road a recording takes now. */
  get mode(): 'session' | 'browser' | 'manual' {
    if (this.manualModeActive) return 'manual';
    return this.recoveryMode ? 'browser' : 'session';
  }

  get recoveryCount(): number {
    return this.recoveryAttempts;
  }
}

export const bulletproofDictationService = new BulletproofDictationService();
