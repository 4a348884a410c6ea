// Dictation: the speech session, its recovery layer, the hook and the meter around them.
export { AugnitoService, augnitoService, normalizeText, typedTextToContinue, PAUSE_IDLE_TEARDOWN_MS } from './augnitoService';
export { BulletproofDictationService, bulletproofDictationService } from './bulletproofDictationService';
export { useDictation, type UseDictationOptions } from './useDictation';
export { dictationMetrics, createDictationMetrics } from './dictationMetrics';
export { dictLog, useRenderRateLog } from './dictLog';
export { useAudioLevels } from './useAudioLevels';
export { releaseTracks, holdTrackRelease, TRACK_RELEASE_BOUND_MS } from './trackRelease';
export { LevelBars } from './LevelBars';
export { ElapsedTimer, formatElapsed } from './ElapsedTimer';
export { useMicrophonePermission } from './useMicrophonePermission';
export {
  probeMicrophonePermission,
  requestMicrophoneAccess,
  openMicrophoneSettings,
  hasRequestedMicrophone,
  markMicrophoneRequested,
  detectDesktopOs,
  type MicrophonePermissionResult,
} from './microphonePermission';
export type { TranscriptEvent, DictationError, RecordingStateEvent } from './types';
