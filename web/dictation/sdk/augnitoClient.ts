// Our own speech client: opens the speech service's WebSocket, streams the microphone as raw
// 16 kHz mono S16LE PCM (3,200-byte messages, one per 100 ms) and turns the service's JSON
// frames into callbacks. The session in ../augnitoService.ts drives it through the fields and
// operations below.
import RecordRTC from 'recordrtc';
import { speechHosts, type SpeechHosts } from '../settings';
import { markCaptureStarted } from '../captureMark';

export const CONNECTION_STATUS_KEY = 'AugnitoConnectionStatus';
export const CONTENT_TYPE =
  'audio/x-raw, layout=(string)interleaved, rate=(int)16000, format=(string)S16LE, channels=(int)1';
/** 100 ms of 16 kHz, 16-bit mono audio. */
export const FRAME_BYTES = 3200;
export const FRAME_INTERVAL_MS = 100;
const WAV_HEADER_BYTES = 44;

export const SpeechServerRegion = { INDIA: 'INDIA', US: 'US' } as const;
export type SpeechServerRegionName = (typeof SpeechServerRegion)[keyof typeof SpeechServerRegion];

export interface AugnitoOptions {
  server: SpeechServerRegionName;
  accountCode: string;
  accessKey: string;
  userTag: string;
  sourceApp: string;
  lmId: string;
}

export interface AugnitoEnvironment {
  hosts?: SpeechHosts;
  storage?: Storage;
  mediaDevices?: Pick<MediaDevices, 'getUserMedia'>;
}

export interface FinalResult {
  receivedText: string;
  [key: string]: unknown;
}

/** Frames the service sends, as JSON text. */
type ServiceFrame =
  | { type: 'meta'; event: string; [key: string]: unknown }
  | { type: 'partial'; text: string }
  | { type: 'final'; text: string; [key: string]: unknown };

const REQUIRED: Array<keyof AugnitoOptions> = ['server', 'accountCode', 'accessKey', 'userTag', 'sourceApp', 'lmId'];

/** Captures a stream with RecordRTC and sends fixed-size PCM messages on a 100 ms beat. */
export class PcmFrameRecorder {
  private readonly rtc: RecordRTC;
  private pending: Uint8Array[] = [];
  private pendingBytes = 0;
  private beat: ReturnType<typeof setInterval> | null = null;
  private stopped = false;

  constructor(stream: MediaStream, private readonly send: (frame: ArrayBuffer) => void) {
    this.rtc = new RecordRTC(stream, {
      type: 'audio',
      mimeType: 'audio/wav',
      recorderType: RecordRTC.StereoAudioRecorder,
      desiredSampRate: 16000,
      numberOfAudioChannels: 1,
      bufferSize: 2048,
      timeSlice: FRAME_INTERVAL_MS,
      disableLogs: true,
      ondataavailable: (blob) => {
        this.dropRecordedHistory();
        blob
          .arrayBuffer()
          .then((buf) => {
            if (!this.stopped && buf.byteLength > WAV_HEADER_BYTES) this.push(new Uint8Array(buf, WAV_HEADER_BYTES));
          })
          .catch(() => {});
      },
    });
  }

  startRecording(): void {
    this.rtc.startRecording();
    // A start from a host event carries no user gesture; an audio context left suspended by
    // the autoplay policy would capture nothing.
    const storage = (RecordRTC as unknown as { Storage?: { AudioContextConstructor?: AudioContext } }).Storage;
    storage?.AudioContextConstructor?.resume?.().catch(() => {});
    this.beat = setInterval(() => this.tick(), FRAME_INTERVAL_MS);
  }

  stopRecording(): void {
    if (this.stopped) return;
    this.stopped = true;
    if (this.beat !== null) clearInterval(this.beat);
    this.beat = null;
    this.pending = [];
    this.pendingBytes = 0;
    // No final merge of the whole take: only the 100 ms slices were wanted. The capture ends
    // when its tracks stop (always done with this), which disconnects its audio nodes.
  }

  /** The recorder keeps every buffer for a final file we never make; keep memory flat. */
  private dropRecordedHistory(): void {
    const internal = this.rtc.getInternalRecorder?.() as { leftchannel?: unknown[] } | undefined;
    if (Array.isArray(internal?.leftchannel)) internal.leftchannel.length = 0;
  }

  private push(bytes: Uint8Array): void {
    this.pending.push(bytes);
    this.pendingBytes += bytes.byteLength;
  }

  private tick(): void {
    // Every whole frame that capture has produced goes out on the beat, so less than one
    // frame of audio ever waits here.
    const frames = Math.floor(this.pendingBytes / FRAME_BYTES);
    for (let i = 0; i < frames; i++) this.send(this.take(FRAME_BYTES));
  }

  private take(n: number): ArrayBuffer {
    const out = new Uint8Array(n);
    let filled = 0;
    while (filled < n) {
      const head = this.pending[0];
      const want = n - filled;
      if (head.byteLength <= want) {
        out.set(head, filled);
        filled += head.byteLength;
        this.pending.shift();
      } else {
        out.set(head.subarray(0, want), filled);
        this.pending[0] = head.subarray(want);
        filled += want;
      }
    }
    this.pendingBytes -= n;
    return out.buffer;
  }
}

class SpeechConfig {
  constructor(
    private readonly options: AugnitoOptions,
    private readonly hosts: SpeechHosts,
  ) {}

  /** The socket URL; its query carries the credentials, so it is never logged. */
  prepareSpeechURL(): string {
    const o = this.options;
    const host = o.server === SpeechServerRegion.US ? this.hosts.US : this.hosts.INDIA;
    const query = new URLSearchParams({
      'content-type': CONTENT_TYPE,
      accountcode: o.accountCode,
      accesskey: o.accessKey,
      lmid: o.lmId,
      usertag: o.userTag,
      sourceapp: o.sourceApp,
    });
    return `${host}${host.includes('?') ? '&' : '?'}${query.toString()}`;
  }
}

export class SpeechWebClient {
  _config: SpeechConfig;
  _speechSocket: WebSocket | null = null;
  _audioStream: MediaStream | null = null;
  _recorder: PcmFrameRecorder | null = null;
  _isConnecting = false;
  /** Why the client could not open its microphone for the current socket, if it could not. */
  _microphoneError: unknown = null;
  /**
   * Audio is captured but never sent while this is set (a session opened ahead of the first
   * press): the microphone opens muted and what it hears is dropped, not queued.
   */
  _holdAudio = false;

  constructor(
    private readonly owner: Augnito,
    options: AugnitoOptions,
    private readonly env: Required<AugnitoEnvironment>,
  ) {
    this._config = new SpeechConfig(options, env.hosts);
  }

  toggleListening(): void {
    const s = this._speechSocket;
    if (s && (s.readyState === WebSocket.OPEN || s.readyState === WebSocket.CONNECTING)) {
      this.endSession();
      return;
    }
    if (this.readStatus() === 'On') {
      console.warn('Speech session already active in another window; not connecting');
      return;
    }
    this._microphoneError = null;
    let socket: WebSocket;
    try {
      socket = new WebSocket(this._config.prepareSpeechURL());
    } catch (err) {
      // The browser's text quotes the whole URL, credentials included.
      const out = new Error('Speech socket could not be created');
      out.name = (err as Error)?.name ?? 'Error';
      throw out;
    }
    socket.binaryType = 'arraybuffer';
    this._speechSocket = socket;
    this._isConnecting = true;
    socket.addEventListener('open', () => {
      if (this._speechSocket !== socket) return;
      this._isConnecting = false;
      this.owner.onStateChanged?.(undefined);
      void this.openMicrophone(socket);
    });
    socket.addEventListener('message', (e) => {
      if (this._speechSocket === socket && typeof e.data === 'string') this.handleFrame(e.data);
    });
    socket.addEventListener('close', () => {
      if (this._speechSocket !== socket) return;
      this._isConnecting = false;
      this.releaseAudio();
      this.owner.onStateChanged?.(undefined);
    });
  }

  private async openMicrophone(socket: WebSocket): Promise<void> {
    let stream: MediaStream;
    try {
      stream = await this.env.mediaDevices.getUserMedia({ audio: { channelCount: 1, echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
    } catch (err) {
      console.warn('Speech client could not open the microphone:', (err as Error)?.name ?? 'unknown');
      if (this._speechSocket === socket) this._microphoneError = err;
      try {
        socket.close();
      } catch {
        // ignore
      }
      return;
    }
    // The session may have closed the socket while the microphone was opening.
    if (this._speechSocket !== socket || socket.readyState !== WebSocket.OPEN) {
      stream.getTracks().forEach((t) => t.stop());
      return;
    }
    if (this._holdAudio) stream.getAudioTracks().forEach((t) => (t.enabled = false));
    markCaptureStarted();
    this._audioStream = stream;
    const recorder = new PcmFrameRecorder(stream, (frame) => {
      if (socket.readyState === WebSocket.OPEN && !this._holdAudio) socket.send(frame);
    });
    this._recorder = recorder;
    recorder.startRecording();
  }

  private handleFrame(text: string): void {
    let frame: ServiceFrame;
    try {
      frame = JSON.parse(text) as ServiceFrame;
    } catch {
      return;
    }
    if (frame.type === 'partial') {
      this.owner.onPartialResult?.(frame.text ?? '');
    } else if (frame.type === 'final') {
      this.owner.onFinalResult?.({ ...frame, receivedText: frame.text ?? '' });
    } else if (frame.type === 'meta') {
      switch (frame.event) {
        case 'SESSION_CREATED':
          this.writeStatus('On');
          break;
        case 'NO_DICTATION_STOP_MIC':
          this.releaseAudio();
          this.owner.onIdleMic?.();
          break;
        case 'SERVICE_DOWN':
        case 'INVALID_AUTH_CREDENTIALS':
        case 'LOW_BANDWIDTH':
          console.warn('Speech service event:', frame.event);
          break;
        default:
          break;
      }
    }
  }

  private endSession(): void {
    const s = this._speechSocket;
    this._speechSocket = null;
    this._isConnecting = false;
    try {
      s?.close();
    } catch {
      // ignore
    }
    this.releaseAudio();
    this.owner.onStateChanged?.(undefined);
  }

  private releaseAudio(): void {
    try {
      this._recorder?.stopRecording();
    } catch {
      // ignore
    }
    this._recorder = null;
    this._audioStream?.getTracks().forEach((t) => {
      try {
        t.stop();
      } catch {
        // ignore
      }
    });
    this._audioStream = null;
  }

  private readStatus(): string | null {
    try {
      return this.env.storage.getItem(CONNECTION_STATUS_KEY);
    } catch {
      return null;
    }
  }

  private writeStatus(value: string): void {
    try {
      this.env.storage.setItem(CONNECTION_STATUS_KEY, value);
    } catch {
      // ignore
    }
  }
}

export class Augnito {
  _webClient: SpeechWebClient;
  onPartialResult?: (text: string) => void;
  onFinalResult?: (result: FinalResult) => boolean;
  onStateChanged?: (connected?: boolean) => void;
  onIdleMic?: () => void;

  constructor(options: AugnitoOptions, env: AugnitoEnvironment = {}) {
    for (const key of REQUIRED) {
      const v = options?.[key];
      if (typeof v !== 'string' || v.trim() === '') throw new Error(`Speech client: ${key} is required`);
    }
    this._webClient = new SpeechWebClient(this, options, {
      hosts: env.hosts ?? speechHosts(),
      storage: env.storage ?? window.localStorage,
      mediaDevices: env.mediaDevices ?? { getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c) },
    });
  }

  toggleListening(): void {
    this._webClient.toggleListening();
  }
}
