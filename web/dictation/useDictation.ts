// The one dictation hook of every dictating screen, over the window's recovery layer.
import { useCallback, useEffect, useRef, useState } from 'react';
import { bulletproofDictationService } from './bulletproofDictationService';
import { dictationMetrics } from './dictationMetrics';
import { useOptionalNotification } from '../core/components';
import type { DictationError, RecordingControl, RecordingStateEvent, TranscriptEvent } from './types';

type DictationService = Pick<
  typeof bulletproofDictationService,
  | RecordingControl
  | 'getFullTranscript'
  | 'getInterimTranscript'
  | 'onTranscript'
  | 'onError'
  | 'onStateChange'
> &
  Partial<Pick<typeof bulletproofDictationService, 'isReady' | 'cancelPrewarm'>>;

export interface UseDictationOptions {
  userId?: string;
  autoInitialize?: boolean;
  onTranscriptUpdate?: (full: string, interim: string) => void;
  onRecordingComplete?: (text: string) => void;
  /** Called with what the user is told when dictation cannot run (no microphone, no service). */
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
  const [error, setError] = useState<DictationError | null>(null);
  const notifications = useOptionalNotification();
  const notifyRef = useRef(notifications);
  notifyRef.current = notifications;

  const callbacks = useRef(options);
  callbacks.current = options;
  /** The initialisation of this hook, and the user it was for. */
  const initRef = useRef<{ userId: string; run: Promise<void>; done: boolean } | null>(null);
  /** The start in flight (a token, so a stop can let the next start through). */
  const startingRef = useRef<object | null>(null);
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
      // The layer reports only what the user must know: nothing can hear them.
      console.warn('Dictation unavailable:', e.code, e.message);
      try {
        setError({ code: e.code, message: e.message });
        notifyRef.current?.showError(e.message, { title: 'Dictation' });
        callbacks.current.onError?.(e);
      } catch (err) {
        console.error('Dictation error handler failed:', err);
      }
    });
    const offState = service.onStateChange((e: RecordingStateEvent) => {
      recordingRef.current = e.isRecording;
      setIsRecording(e.isRecording);
      // The duration counts only while something records.
      if (!e.isRecording) stopTimer();
    });
    return () => {
      offTranscript();
      offError();
      offState();
    };
  }, [service, stopTimer]);

  const serviceRef = useRef(service);
  serviceRef.current = service;
  // A screen that goes takes its session with it: a warm pause or a pre-warm left open would
  // otherwise keep the microphone and the socket of a user who may have signed out.
  useEffect(
    () => () => {
      stopTimer();
      const svc = serviceRef.current;
      try {
        svc.cancelPrewarm?.();
      } catch {
        // ignore
      }
      let open = recordingRef.current;
      try {
        open = open || svc.canResume();
      } catch {
        // ignore
      }
      if (open) svc.stopRecording().catch(() => {});
    },
    [stopTimer],
  );

  /**
   * One initialisation per hook and user; every caller awaits the one in flight. A new user, or
   * a service that has ended its session since (a sign-out), initialises again.
   */
  const initialize = useCallback((): Promise<void> => {
    const id = callbacks.current.userId ?? '';
    const current = initRef.current;
    const stale = current !== null && current.done && typeof service.isReady === 'function' && !service.isReady();
    if (current && current.userId === id && !stale) return current.run;
    const entry = { userId: id, run: Promise.resolve(), done: false };
    entry.run = (async () => {
      if (current && !current.done) await current.run;
      try {
        await service.initialize(id);
      } catch (err) {
        console.warn('Dictation initialisation failed:', err);
      }
      entry.done = true;
      setIsInitialized(true);
    })();
    initRef.current = entry;
    return entry.run;
  }, [service]);

  useEffect(() => {
    if (autoInitialize && userId !== '' && initRef.current?.userId !== userId) void initialize();
  }, [autoInitialize, userId, initialize]);

  const startRecording = useCallback(async () => {
    if (startingRef.current) return;
    const token = {};
    startingRef.current = token;
    const current = () => startingRef.current === token;
    try {
      setError(null);
      setInterimTranscript('');
      setDuration(0);
      recordingRef.current = true;
      setIsRecording(true);
      startTimer();
      await initialize();
      if (!current()) return;
      await service.startRecording();
    } catch (err) {
      console.warn('Dictation start failed:', err);
      if (current()) {
        recordingRef.current = false;
        setIsRecording(false);
        stopTimer();
      }
    } finally {
      if (current()) startingRef.current = null;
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
    // A stop ends the start in flight as far as this hook goes: the next start is not ignored.
    startingRef.current = null;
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
    startingRef.current = null;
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
    error,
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
