declare module 'recordrtc' {
  interface RecordRTCOptions {
    type?: string;
    mimeType?: string;
    recorderType?: unknown;
    desiredSampRate?: number;
    numberOfAudioChannels?: number;
    bufferSize?: number;
    timeSlice?: number;
    disableLogs?: boolean;
    checkForInactiveTracks?: boolean;
    ondataavailable?: (blob: Blob) => void;
  }
  class RecordRTC {
    constructor(stream: MediaStream, options?: RecordRTCOptions);
    startRecording(): void;
    stopRecording(callback?: () => void): void;
    pauseRecording(): void;
    getInternalRecorder(): unknown;
    getState(): string;
    destroy(): void;
    static StereoAudioRecorder: unknown;
  }
  export default RecordRTC;
}
