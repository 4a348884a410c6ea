// Records that dictation subscribers receive.

export interface TranscriptEvent {
  /** The whole accumulated final text for a final, the partial text for a partial. */
  transcript: string;
  isFinal: boolean;
  confidence: number;
}

export type DictationErrorCode =
  | 'INIT_FAILED'
  | 'RECORDING_START_FAILED'
  | 'RECORDING_STOP_FAILED'
  | 'CONNECTION_LOST';

export interface DictationError {
  code: DictationErrorCode;
  message: string;
  details?: unknown;
}

export interface RecordingStateEvent {
  isRecording: boolean;
}

export type Unsubscribe = () => void;

/** The recording controls every dictation service offers, by name. */
export type RecordingControl =
  | 'initialize'
  | 'startRecording'
  | 'stopRecording'
  | 'pauseRecording'
  | 'resumeRecording'
  | 'canResume'
  | 'prewarm';
