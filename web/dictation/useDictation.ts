// The one dictation hook of every dictating screen, over the window's recovery layer.
import { useCallback, useEffect, useRef, useState } from 'react';
import { bulletproofDictationService } from './bulletproofDictationService';
import { dictationMetrics } from './dictationMetrics';
import type { DictationError, RecordingStateEvent, TranscriptEvent } from './types';

type DictationService = Pick<
  typeof bulletproofDictationService,
  | 'initialize'
  | 'startRecording'
  | 'stopRecording'
  | 'pauseRecording'
  | 'resumeRecording'
  | 'canResume'
  | 'prewarm'
  | 'getFullTranscript'
  | 'getInterimTranscript'
  | 'onTranscript'
  | 'onError'
  | 'onStateChange'
>;

export interface UseDictationOptions {
  userId?: string;
  autoInitialize?: boolean;
  onTranscriptUpdate?: (full: string, interim: string) => void;
  onRecordingComplete?: (text: string) => void;
  /** Accepted for the screens' convenience; failures are absorbed below, so it is never called. */
  onError?: (error: DictationError) => void;
  /** Tests inject a service and metrics; screens use the window's own. */
  service?: DictationService;
  metrics?: Pick<typeof dictationMetrics, 'firstInterim' | 'firstFinal'>;
}

export function useDictation(options: UseDictationOptions = {}) {
  const { userId = '', autoInitialize = true } = options;
  const service = options.service ?? bulletproofDictationService;
  const metricsRef = useRef(options.metrics ?? dictationMetrics);
  metricsRef.current = options.metrics ?? dictationMetrics;

  const [isRecording, setIsRecording] = useState(false);
  const [duration, setDuration] = useState(0);
  const [transcript, setTranscript] = useState('');
  const [interimTranscript, setInterimTranscript] = useState('');
  const [isInitialized, setIsInitialized] = useState(false);

  const callbacks = useRef(options);
  callbacks.current = options;
  const initializedRef = useRef(false);
  const startingRef = useRef(false);
  const recordingRef = useRef(false);
  const timerRef = useRef<ReturnType<typeof setInterval> | null>(null);

  const stopTimer = useCallback(() => {
    if (timerRef.current !== null) clearInterval(timerRef.current);
    timerRef.current = null;
  }, []);
  const startTimer = useCallback(() => {
    stopTimer();
    timerRef.current = setInterval(() => setDuration((d) => d + 1), 1000);
  }, [stopTimer]);

  useEffect(() => {
    const offTranscript = service.onTranscript((e: TranscriptEvent) => {
      try {
        if (e.isFinal) {
          metricsRef.current.firstFinal();
          setTranscript(e.transcript);
          setInterimTranscript('');
        } else {
          metricsRef.current.firstInterim();
          setInterimTranscript(e.transcript);
        }
        callbacks.current.onTranscriptUpdate?.(service.getFullTranscript(), service.getInterimTranscript());
      } catch (err) {
        console.error('Dictation transcript handler failed:', err);
      }
    });
    const offError = service.onError((e: DictationError) => {
      console.warn('Dictation error absorbed by the hook:', e.code, e.message);
    });
    const offState = service.onStateChange((e: RecordingStateEvent) => {
      recordingRef.current = e.isRecording;
      setIsRecording(e.isRecording);
    });
    return () => {
      offTranscript();
      offError();
      offState();
    };
  }, [service]);

  const serviceRef = useRef(service);
  serviceRef.current = service;
  useEffect(
    () => () => {
      stopTimer();
      if (recordingRef.current) serviceRef.current.stopRecording().catch(() => {});
    },
    [stopTimer],
  );

  const initialize = useCallback(async () => {
    if (initializedRef.current) return;
    initializedRef.current = true;
    try {
      await service.initialize(callbacks.current.userId ?? '');
    } catch (err) {
      console.warn('Dictation initialisation failed:', err);
    }
    setIsInitialized(true);
  }, [service]);

  useEffect(() => {
    if (autoInitialize && userId !== '' && !initializedRef.current) void initialize();
  }, [autoInitialize, userId, initialize]);

  const startRecording = useCallback(async () => {
    if (startingRef.current) return;
    startingRef.current = true;
    try {
      await initialize();
      setInterimTranscript('');
      setDuration(0);
      recordingRef.current = true;
      setIsRecording(true);
      startTimer();
      await service.startRecording();
    } catch (err) {
      console.warn('Dictation start failed:', err);
      recordingRef.current = false;
      setIsRecording(false);
      stopTimer();
    } finally {
      startingRef.current = false;
    }
  }, [initialize, service, startTimer, stopTimer]);

  const finishWith = useCallback(
    (text: string) => {
      stopTimer();
      recordingRef.current = false;
      setIsRecording(false);
      setInterimTranscript('');
      setTranscript(text);
      callbacks.current.onRecordingComplete?.(text);
    },
    [stopTimer],
  );

  const stopRecording = useCallback(async () => {
    let text: string;
    try {
      text = await service.stopRecording();
    } catch {
      text = service.getFullTranscript();
    }
    finishWith(text);
    return text;
  }, [service, finishWith]);

  const cancelRecording = useCallback(async () => {
    if (recordingRef.current || service.canResume()) {
      try {
        await service.stopRecording();
      } catch {
        // Cancelled anyway.
      }
    }
    recordingRef.current = false;
    setIsRecording(false);
    setTranscript('');
    setInterimTranscript('');
    setDuration(0);
    stopTimer();
  }, [service, stopTimer]);

  const pauseRecording = useCallback(() => {
    const ok = service.pauseRecording();
    if (ok) {
      stopTimer();
      setInterimTranscript('');
      recordingRef.current = false;
      setIsRecording(false);
    }
    return ok;
  }, [service, stopTimer]);

  const resumeRecording = useCallback(() => {
    const ok = service.resumeRecording();
    if (ok) {
      setInterimTranscript('');
      recordingRef.current = true;
      setIsRecording(true);
      startTimer();
    }
    return ok;
  }, [service, startTimer]);

  const canResume = useCallback(() => service.canResume(), [service]);

  const prewarm = useCallback(async () => {
    try {
      await initialize();
      return await service.prewarm();
    } catch {
      return false;
    }
  }, [initialize, service]);

  return {
    isRecording,
    duration,
    transcript,
    interimTranscript,
    isInitialized,
    error: null as DictationError | null,
    initialize,
    startRecording,
    stopRecording,
    pauseRecording,
    resumeRecording,
    canResume,
    prewarm,
    cancelRecording,
    reset: cancelRecording,
  };
}
