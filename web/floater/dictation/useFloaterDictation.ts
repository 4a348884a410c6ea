// Dictation inside the floater: Alt taps, the record toggles, where new final text goes, the
// microphone chord, pre-warming and the level meter, over the window's dictation hook.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useDictation } from '../../dictation/useDictation';
import { bulletproofDictationService } from '../../dictation/bulletproofDictationService';
import { dictationMetrics } from '../../dictation/dictationMetrics';
import { dictLog } from '../../dictation/dictLog';
import { useAudioLevels } from '../../dictation/useAudioLevels';
import { dictationPrewarmEnabled } from '../../dictation/settings';
import { analyticsService } from '../../core/analytics';
import { invokeCommand, listenEvent } from '../../core/bridge';
import { defaultMicShortcut, loadMicShortcut, MIC_SHORTCUT_KEY, type ShortcutChord } from '../../core/chords';
import { appendWithSpace, newFinalPart } from '../text/dictationText';
import { createTapTimer } from './altTaps';
import type { FloaterStore } from '../state/floaterStore';
import type { FloaterSession } from '../session/floaterSession';

type Service = typeof bulletproofDictationService;

export interface FloaterDictationDeps {
  /** The window's session: its store and modes, and where final text goes. */
  session: Pick<FloaterSession, 'store' | 'modes' | 'placeDictation'>;
  userId: string;
  service?: Service;
  invoke?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  prewarmEnabled?: boolean;
  /** Puts the caret at the end of the transcript view (after a recording stops). */
  focusTranscriptEnd?: () => void;
}

const studyNameOf = (s: ReturnType<FloaterStore['getState']>) => s.currentReport?.template?.mod_study_name || undefined;

export function useFloaterDictation(deps: FloaterDictationDeps) {
  const { store, modes } = deps.session;
  const service = deps.service ?? bulletproofDictationService;
  const invoke = deps.invoke ?? invokeCommand;
  const hook = useDictation({ userId: deps.userId, service });
  const meter = useAudioLevels(12);
  const lastSeen = useRef('');
  // While the case is being reset, what the ending session still reports belongs to the old case.
  const resetting = useRef(false);
  // The user started dictating in this case and has not handed it to a generation since. A session
  // opened only to pre-warm hears the room, not the radiologist: its text is never taken.
  const listening = useRef(false);
  const [micChord, setMicChord] = useState<ShortcutChord>(() => loadMicShortcut() ?? defaultMicShortcut());

  const live = useRef({ hook, deps });
  live.current = { hook, deps };
  const get = () => store.getState();

  /** Starts warm when the session allows it, else cold; answers the cold start to wait for. */
  const startOrResume = useCallback((): Promise<void> | null => {
    const s = get();
    lastSeen.current = s.transcript;
    listening.current = true;
    service.setFullTranscript(s.transcript);
    if (live.current.hook.resumeRecording()) return null;
    return live.current.hook.startRecording();
  }, [service]);

  const tapStart = useCallback(() => {
    dictLog('opt', 'tap-start');
    dictationMetrics.pressStart();
    const s = get();
    s.set({ transcriptCaret: s.transcript.length, recordingStartedAt: Date.now() });
    if (s.mode === 'report') s.set({ insertionTarget: 'transcript', panelTab: 'dictation' });
    void startOrResume();
    if (s.mode === 'collapsed') void modes.expandForDictation();
  }, [startOrResume, modes]);

  const tapStop = useCallback(() => {
    const h = live.current.hook;
    if (!h.isRecording) return;
    dictLog('opt', 'tap-stop');
    dictationMetrics.stopStart();
    if (h.pauseRecording()) return;
    const interim = h.interimTranscript.trim();
    if (interim !== '') {
      const committed = appendWithSpace(get().transcript, interim);
      get().set({ transcript: committed });
      lastSeen.current = committed;
    }
    void h.stopRecording();
  }, []);

  const stopFromToggle = useCallback((studyName?: string) => {
    const h = live.current.hook;
    const s = get();
    dictationMetrics.stopStart();
    analyticsService.recordingStopped(Date.now() - s.recordingStartedAt, s.transcript.length, studyName);
    analyticsService.transcriptReceived(s.transcript.length, studyName);
    if (!h.pauseRecording()) void h.stopRecording();
  }, []);

  /** The bubble's microphone and wave buttons, a click on the live transcript, the chord. */
  const toggleRecord = useCallback(async () => {
    if (live.current.hook.isRecording) return stopFromToggle();
    dictationMetrics.pressStart();
    analyticsService.recordingStarted();
    const s = get();
    s.set({ recordingStartedAt: Date.now(), transcriptCaret: Math.min(s.transcriptCaret, s.transcript.length) });
    const cold = startOrResume();
    if (get().mode === 'collapsed') {
      try {
        await invoke('toggle_floater', { expanded: true });
        get().set({ mode: 'expanded' });
      } catch (err) {
        console.error('Failed to expand floater:', err);
      }
    }
    if (cold) await cold;
  }, [startOrResume, stopFromToggle, invoke]);

  /** "Dictate more", the chord in report mode, "Update report" while recording. */
  const toggleRecordInReport = useCallback(async () => {
    const study = studyNameOf(get());
    if (live.current.hook.isRecording) return stopFromToggle(study);
    const s = get();
    s.set({
      recordingStartedAt: Date.now(),
      // New dictation never lands inside the text the report was made from.
      transcriptCaret: Math.max(Math.min(s.transcriptCaret, s.transcript.length), s.reportSourceText.length),
    });
    analyticsService.recordingStarted(study);
    dictationMetrics.pressStart();
    const cold = startOrResume();
    if (cold) await cold;
  }, [startOrResume, stopFromToggle]);

  // Alt taps from the host's hook and the page's own handler.
  useEffect(() => {
    const taps = createTapTimer({ onTapStart: () => tapStart(), onTapStop: () => tapStop() });
    let off: (() => void) | null = null;
    let gone = false;
    void listenEvent('floater-option-tap', (e) => {
      const kind = taps.tap(e.windowLabel ?? 'hook');
      dictLog('opt', `tap ${kind}`);
    }).then((u) => (gone ? u() : (off = u)));
    return () => {
      gone = true;
      taps.dispose();
      off?.();
    };
  }, [tapStart, tapStop]);

  /** Puts the final text that is new since last seen where the caret is; true when it added some. */
  const takeFinal = useCallback((full: string): boolean => {
    if (resetting.current || !listening.current) {
      if (full !== '' && full !== lastSeen.current) dictLog('final', 'dropped: not dictating in this case');
      lastSeen.current = full;
      return false;
    }
    if (full === '' || full === lastSeen.current) return false;
    // Shorter text that the page already holds (a full stop after the interim was committed)
    // brings nothing new; the longer text stays the reference so nothing is added twice.
    if (lastSeen.current.startsWith(full)) return false;
    const part = newFinalPart(full, lastSeen.current);
    lastSeen.current = full;
    if (part === null) return false;
    dictLog('final', 'new part', part);
    live.current.deps.session.placeDictation(part);
    return true;
  }, []);

  // New final text lands at the caret, in the transcript or in the report.
  useEffect(() => {
    takeFinal(hook.transcript);
  }, [hook.transcript, takeFinal]);

  // Recording state: flags, the meter, and the caret after a stop in the bubble.
  const wasRecording = useRef(false);
  useEffect(() => {
    const s = get();
    if (hook.isRecording && !wasRecording.current) {
      s.set({ recordedInCase: true, recordedSinceLoad: true });
      meter.startMeter().catch(() => {});
    } else if (!hook.isRecording && wasRecording.current) {
      meter.stopMeter();
      if (s.mode === 'expanded') {
        s.set({ transcriptCaret: s.transcript.length });
        requestAnimationFrame(() => {
          if (get().transcript.trim() !== '') live.current.deps.focusTranscriptEnd?.();
        });
      }
    }
    wasRecording.current = hook.isRecording;
  }, [hook.isRecording]);

  // Pre-warm the speech session while the user is likely to dictate again soon.
  const mode = store((s) => s.mode);
  const generating = store((s) => s.generating);
  const recordedSinceLoad = store((s) => s.recordedSinceLoad);
  const prewarmEnabled = deps.prewarmEnabled ?? dictationPrewarmEnabled();
  useEffect(() => {
    if (!hook.isInitialized || !prewarmEnabled || !recordedSinceLoad) return;
    if (hook.isRecording || generating || mode === 'report' || service.canResume()) return;
    void hook.prewarm();
  }, [hook.isInitialized, mode, hook.isRecording, generating, prewarmEnabled, recordedSinceLoad]);

  // The microphone chord follows the settings of either window.
  useEffect(() => {
    const reload = () => setMicChord(loadMicShortcut() ?? defaultMicShortcut());
    const onStorage = (e: StorageEvent) => {
      if (e.key === MIC_SHORTCUT_KEY) reload();
    };
    window.addEventListener('mic-shortcut-changed', reload);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener('mic-shortcut-changed', reload);
      window.removeEventListener('storage', onStorage);
    };
  }, []);

  // Next case: the session forgets what it heard, including what it still sends while it ends.
  const forget = useCallback(async () => {
    resetting.current = true;
    listening.current = false;
    lastSeen.current = '';
    try {
      await live.current.hook.reset();
    } catch (err) {
      console.error('Dictation reset failed:', err);
    }
    service.resetTranscript();
    lastSeen.current = '';
    resetting.current = false;
    // Whatever slipped in before the session ended is not this case's.
    get().set({ transcript: '', transcriptCaret: 0 });
  }, [service]);
  useEffect(() => modes.onCaseReset(() => void forget()), [modes, forget]);

  /**
   * Generate and regeneration: no pre-warm, and a running or resumable session ends fully. Resolves
   * once the session's last final text is in the transcript; words still only interim when the
   * session ended are committed as a single-tap stop commits them.
   */
  const stopForGeneration = useCallback(async () => {
    service.cancelPrewarm();
    const h = live.current.hook;
    if (!h.isRecording && !service.canResume()) {
      listening.current = false;
      return;
    }
    const interim = h.interimTranscript.trim();
    let text = '';
    try {
      text = await h.stopRecording();
    } catch (err) {
      console.error('Failed to stop dictation:', err);
    }
    const added = takeFinal(text || service.getFullTranscript());
    if (!added && interim !== '') {
      const committed = appendWithSpace(get().transcript, interim);
      get().set({ transcript: committed, transcriptCaret: committed.length });
    }
    // What the session still says now came after Generate: it belongs to no report.
    listening.current = false;
  }, [service, takeFinal]);

  /** Dictation is running or has words not yet final. */
  const isSpeaking = useCallback(() => live.current.hook.isRecording || live.current.hook.interimTranscript.trim() !== '', []);

  return {
    isRecording: hook.isRecording,
    interimTranscript: hook.interimTranscript,
    levelsRef: meter.levelsRef,
    micChord,
    toggleRecord,
    toggleRecordInReport,
    tapStart,
    tapStop,
    stopForGeneration,
    isSpeaking,
    /** Sign-out: the session ends and forgets this user's words. */
    forget,
  };
}

export type FloaterDictation = ReturnType<typeof useFloaterDictation>;
