// The sandbox: permissions, the Alt lesson, a sample case read aloud along a teleprompter, and
// the simulated report with its tour and "Make it mine". Nothing here reaches the back-end.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Check, Mic } from 'lucide-react';
import type { ReportPrefs } from '../../../core/auth';
import { altKeyLabel, altKeyWord } from '../../../core/chords';
import { useAuthStore } from '../../../core/stores';
import { LevelBars, useAudioLevels, useDictation, useMicrophonePermission } from '../../../dictation';
import type { ScreenProps } from '../OnboardingJourney';
import { useAccessibilityPermission } from './useAccessibilityPermission';
import { SandboxPill, type PillPhase } from './SandboxPill';
import { SandboxReportView, type ReportTab } from './SandboxReportView';
import { GuidedTour } from './GuidedTour';
import { MakeItMine } from './MakeItMine';
import { buildSandboxReport, createTapRecognizer, readAlongPosition, simulatedReportTime, styledSandboxReport, type SampleCase, type SandboxReport } from './sandboxRules';

type Step = 'mic' | 'dictate' | 'generate' | 'structuring' | 'report';
type Gate = 'ask' | 'granting' | 'granted';

const LESSON_LISTEN_MS = 3000;
/** The loudest level the lesson's meter must show before the microphone counts as working. */
export const HEARD_LEVEL = 0.05;

const isAltKey = (e: KeyboardEvent) => e.key === 'Alt' || e.code === 'AltLeft' || e.code === 'AltRight';
const Cap = ({ children }: { children: string }) => <kbd className="keycap mx-1 rounded border border-white/25 px-1.5 py-0.5 font-mono text-xs">{children}</kbd>;

export function SandboxScreen({ ctx, update, next, sampleCase }: ScreenProps & { sampleCase: SampleCase }) {
  const user = useAuthStore((s) => s.user);
  const mic = useMicrophonePermission(true);
  const accessibility = useAccessibilityPermission(true);
  const dictation = useDictation({ userId: user?.id || user?.email || 'tessaly-onboarding', autoInitialize: true });
  const meter = useAudioLevels(18);

  const [step, setStep] = useState<Step>('mic');
  const [gate, setGate] = useState<Gate>('ask');
  // A request made here that did not grant: the gate then says why, in the permission's words.
  const [refused, setRefused] = useState(false);
  const [lessonTaps, setLessonTaps] = useState(0);
  const [micHeard, setMicHeard] = useState(false);
  const [micSilent, setMicSilent] = useState(false);
  const [report, setReport] = useState<SandboxReport | null>(null);
  const [tab, setTab] = useState<ReportTab>('draft');
  const [walkNote, setWalkNote] = useState(false);
  const [tourStep, setTourStep] = useState(-1);
  const [mineOpen, setMineOpen] = useState(false);
  const [mineIndex, setMineIndex] = useState(0);
  const [choices, setChoices] = useState<ReportPrefs>({ impression: 'standard', normals: 'standard', advice: 'include' });
  const [panelShown, setPanelShown] = useState(true);
  const bodyRef = useRef<HTMLDivElement>(null);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);

  // The key handlers read the current state through this.
  const live = useRef({ step, recording: dictation.isRecording, gate });
  live.current = { step, recording: dictation.isRecording, gate };

  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const later = (fn: () => void, ms: number) => timers.current.push(setTimeout(fn, ms));

  // Permission gate.
  useEffect(() => {
    if (gate === 'ask' && mic.permissionStatus === 'granted') setGate('granted');
  }, [gate, mic.permissionStatus]);

  const allowAccess = async () => {
    setGate('granting');
    let granted = false;
    try {
      granted = await mic.requestPermission();
    } catch {
      granted = false;
    }
    try {
      await accessibility.requestPermission();
    } catch {
      // Not needed to go on.
    }
    setRefused(!granted);
    setGate(granted ? 'granted' : 'ask');
  };

  // Without a usable microphone the sandbox ends as its last step does, with nothing recorded
  // and no report time, so the next screens show their fallback time.
  const continueWithoutMicrophone = () => next();

  // The lesson's meter runs at two taps until the microphone is judged; dictation's while recording.
  const lessonListening = step === 'mic' && gate === 'granted' && lessonTaps === 2 && !micHeard && !micSilent;
  const meterWanted = lessonListening || (step !== 'mic' && dictation.isRecording);
  useEffect(() => {
    if (!meterWanted) {
      meter.stopMeter();
      return;
    }
    meter.startMeter().catch((err) => console.warn('Level meter unavailable:', err));
    return () => meter.stopMeter();
  }, [meterWanted, meter.startMeter, meter.stopMeter]);

  // Heard only with a level above the threshold within the three seconds; else a neutral hint.
  useEffect(() => {
    if (!lessonListening) return;
    let peak = 0;
    const sample = setInterval(() => {
      for (const v of meter.levelsRef.current) peak = Math.max(peak, v);
    }, 50);
    const done = setTimeout(() => {
      clearInterval(sample);
      if (peak > HEARD_LEVEL) setMicHeard(true);
      else setMicSilent(true);
    }, LESSON_LISTEN_MS);
    return () => {
      clearInterval(sample);
      clearTimeout(done);
    };
  }, [lessonListening, meter.levelsRef]);

  const startRecording = useCallback(async () => {
    if (live.current.step !== 'dictate' || live.current.recording) return;
    try {
      await dictation.startRecording();
    } catch (err) {
      console.error('startRecording failed:', err);
    }
  }, [dictation.startRecording]);

  const stopRecording = useCallback(async () => {
    if (!live.current.recording) return;
    try {
      await dictation.stopRecording();
    } catch (err) {
      console.error('stopRecording failed:', err);
    }
    setStep('generate');
  }, [dictation.stopRecording]);

  const generate = useCallback(() => {
    if (live.current.step !== 'generate') return;
    update({ reportTime: simulatedReportTime(dictation.duration, ctx.minutes) });
    setStep('structuring');
    later(() => {
      setReport(buildSandboxReport(sampleCase, ctx.prefs?.impression));
      setTab('draft');
      setStep('report');
      later(() => {
        setWalkNote(true);
        later(() => {
          setWalkNote(false);
          setTourStep(0);
        }, 2600);
      }, 2000);
    }, 1250);
  }, [update, dictation.duration, ctx.minutes, ctx.prefs, sampleCase]);

  const primary = useCallback(() => {
    if (live.current.recording) void stopRecording();
    else if (live.current.step === 'dictate') void startRecording();
    else if (live.current.step === 'generate') generate();
  }, [startRecording, stopRecording, generate]);

  // Alt taps: the lesson counts them; dictation takes a double tap to start and a single to stop.
  const handlers = useRef({ startRecording, stopRecording, generate });
  handlers.current = { startRecording, stopRecording, generate };
  useEffect(() => {
    const taps = createTapRecognizer({
      onDouble: () => {
        if (live.current.step === 'dictate' && !live.current.recording) void handlers.current.startRecording();
      },
      onSingle: () => {
        if (live.current.recording) void handlers.current.stopRecording();
      },
    });
    const onKeyDown = (e: KeyboardEvent) => {
      if (isAltKey(e)) {
        e.preventDefault();
        if (live.current.step === 'mic' && live.current.gate === 'granted') setLessonTaps((n) => Math.min(3, n + 1));
        if (!e.repeat) taps.tap();
        return;
      }
      if (e.code === 'KeyC' && e.altKey && live.current.step === 'generate') {
        e.preventDefault();
        handlers.current.generate();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      taps.dispose();
    };
  }, []);

  // "Make it mine" rewrites the report from the moment it opens and on every choice; a choice
  // rewrites it in the same render as the choice itself, never a frame later.
  useEffect(() => {
    if (mineOpen) setReport((r) => (r ? styledSandboxReport(r, sampleCase, choices) : r));
  }, [mineOpen, sampleCase]);
  const choose = (next: ReportPrefs) => {
    setChoices(next);
    setReport((r) => (r ? styledSandboxReport(r, sampleCase, next) : r));
  };

  const dictateMore = () => {
    timers.current.forEach(clearTimeout);
    timers.current = [];
    setWalkNote(false);
    setTourStep(-1);
    setMineOpen(false);
    void dictation.reset();
    setStep('dictate');
  };

  const tourDone = () => {
    setTourStep(-1);
    setChoices({ impression: ctx.prefs?.impression || 'standard', normals: 'standard', advice: 'include' });
    setMineIndex(0);
    setMineOpen(true);
  };

  const save = () => {
    update({ prefs: choices });
    next();
  };

  const words = useMemo(() => sampleCase.dictation.split(/\s+/).filter((w) => w !== ''), [sampleCase]);
  const heard = `${dictation.transcript} ${dictation.interimTranscript}`.trim();
  let readTo = words.length;
  if (step === 'dictate' && dictation.isRecording) readTo = readAlongPosition(words, heard);
  else if (step === 'dictate' && heard === '') readTo = 0;

  const phase: PillPhase =
    step === 'structuring' ? 'structuring' : step === 'report' ? 'report' : dictation.isRecording || step === 'generate' ? 'listening' : 'ready';
  const alt = altKeyLabel();
  const altName = altKeyWord() === 'Option' ? 'Option (⌥)' : 'Alt';

  return (
    <div className="j-screen" data-testid="sandbox" data-step={step} style={{ justifyContent: 'safe center' }}>
      <div className="relative mx-auto" style={{ width: step === 'report' ? 'min(520px, 92vw)' : 'min(460px, 92vw)' }}>
        {step === 'mic' && gate === 'granted' && (
          <div className="fade-step text-center" data-testid="alt-lesson">
            <div className="j-eyebrow acc">How you talk to Tessaly</div>
            <h1 className="j-h" style={{ fontSize: 36 }}>
              Double-tap to start. Single-tap to stop.
            </h1>
            <div className={`keypad-demo live mt-8 flex items-center justify-center gap-3${dictation.isRecording ? ' recording' : ''}`}>
              <kbd className={`keycap rounded-lg border px-4 py-3 font-mono${lessonTaps >= 1 ? ' lit border-white/70 bg-white/10' : ' border-white/20'}`}>{alt}</kbd>
              <kbd className={`keycap rounded-lg border px-4 py-3 font-mono${lessonTaps >= 2 ? ' lit border-white/70 bg-white/10' : ' border-white/20'}`}>{alt}</kbd>
              <span className="min-w-28 text-sm" data-testid="lesson-state">
                {lessonTaps >= 3 ? (
                  'Stopped'
                ) : micHeard ? (
                  <span className="kd-ok flex items-center gap-1 text-green-400">
                    <Check className="h-4 w-4" /> Mic working
                  </span>
                ) : lessonTaps === 2 && lessonListening ? (
                  <LevelBars levelsRef={meter.levelsRef} active={meter.isActive} barCount={18} heightScale={22} minHeight={3} className="flex h-6 items-center gap-0.5" barClassName="w-1 rounded-full bg-[var(--acc)]" />
                ) : lessonTaps === 2 ? (
                  'No sound yet'
                ) : (
                  'Ready'
                )}
              </span>
              <kbd className={`keycap rounded-lg border px-4 py-3 font-mono${lessonTaps >= 3 ? ' lit border-white/70 bg-white/10' : ' border-white/20'}`}>{alt}</kbd>
            </div>
            <p className="j-sub mx-auto" data-testid="lesson-text">
              {micHeard && lessonTaps < 3
                ? "Audio captured — your microphone is working. You're all set."
                : micSilent && lessonTaps < 3
                  ? 'No sound reached the meter yet. Check your microphone, or go on and try it in the next step.'
                  : `Your key is the ${altName} key — either side.`}
            </p>
            <div className="j-cta-row">
              <button type="button" className="j-btn lg" onClick={() => setStep('dictate')}>
                Got it
              </button>
            </div>
          </div>
        )}

        {(step === 'dictate' || step === 'generate' || step === 'structuring') && panelShown && (
          <div className="rounded-2xl border border-white/10 bg-[#12131c]/90 p-4 text-left" data-testid="teleprompter">
            <div className="flex items-center justify-between text-xs uppercase tracking-wider text-white/50">
              <span>Live dictation</span>
              <span className={`ph-state${dictation.isRecording ? ' live' : ''}`} data-testid="teleprompter-state">
                {step === 'structuring' ? 'Structuring…' : dictation.isRecording ? 'Listening' : step === 'generate' ? 'Captured' : 'Ready'}
              </span>
            </div>
            <p className="transcript mt-3 text-lg leading-relaxed" data-testid="teleprompter-text" data-read={readTo}>
              {words.map((w, i) => (
                <span key={i}>
                  {dictation.isRecording && i === readTo && <span className="caret">|</span>}
                  <span className={i < readTo ? 'text-white' : 'text-white/35'} data-word={i}>
                    {w}
                  </span>{' '}
                </span>
              ))}
              {dictation.isRecording && readTo >= words.length && <span className="caret">|</span>}
            </p>
            {step === 'dictate' && (
              <div className="j-hint" data-testid="teleprompter-hint">
                Double-tap <Cap>{alt}</Cap> or tap the pill, then read aloud.
              </div>
            )}
            {step === 'generate' && (
              <div className="j-hint" data-testid="teleprompter-hint">
                Captured. Press <Cap>{alt}</Cap>+<Cap>C</Cap> or tap the pill to generate.
              </div>
            )}
          </div>
        )}

        {step === 'report' && report && (
          <>
            <SandboxReportView report={report} sampleCase={sampleCase} tab={tab} onTab={setTab} onChange={setReport} bodyRef={bodyRef} onDictateMore={dictateMore} />
            {mineOpen && <MakeItMine index={mineIndex} choices={choices} onChoose={choose} onIndex={setMineIndex} onSave={save} />}
          </>
        )}

        {step !== 'mic' && (
          <SandboxPill
            phase={phase}
            recording={dictation.isRecording}
            elapsed={dictation.duration}
            levelsRef={meter.levelsRef}
            levelsActive={meter.isActive}
            onPrimary={primary}
            onGenerate={generate}
            onTogglePanel={() => setPanelShown((s) => !s)}
          />
        )}
        {walkNote && (
          <div className="walk-note mt-4 rounded-xl border border-white/10 bg-[#12131c] px-4 py-3 text-sm" data-testid="walk-note">
            You've created your first report. Here's a quick walkthrough.
          </div>
        )}
      </div>

      {step === 'report' && tourStep >= 0 && <GuidedTour step={tourStep} onTab={setTab} onStep={setTourStep} onDone={tourDone} bodyRef={bodyRef} />}

      {step === 'mic' && gate !== 'granted' && (
        <div className="sb-modal-scrim fixed inset-0 z-[140] flex items-center justify-center bg-black/60">
          <div className="sb-modal w-[min(440px,92vw)] rounded-2xl border border-white/10 bg-[#12131c] p-6 text-center" role="dialog" aria-modal="true" aria-labelledby="gate-title" data-testid="permission-gate">
            <div className={`mic-orb mx-auto flex h-14 w-14 items-center justify-center rounded-full bg-white/10${gate === 'granting' ? ' orb-spin' : ''}`}>
              <Mic className="h-6 w-6" />
            </div>
            <h2 id="gate-title" className="mt-4 text-xl font-semibold">
              Your voice, your shortcut
            </h2>
            <p className="mt-2 text-sm text-white/60">
              {gate === 'granting'
                ? 'Requesting microphone and keyboard access…'
                : mic.permissionStatus === 'denied'
                  ? 'Microphone access was denied. Open System Settings to enable it, then come back.'
                  : refused && mic.message
                    ? mic.message
                    : `Tessaly needs your mic to hear you and the ${altKeyWord()} key to talk.`}
            </p>
            <div className="mt-5">
              {mic.permissionStatus === 'denied' && gate !== 'granting' ? (
                <button type="button" className="j-btn lg" onClick={() => void mic.openSettings()}>
                  Open System Settings
                </button>
              ) : (
                <button type="button" className="j-btn lg" disabled={gate === 'granting'} onClick={() => void allowAccess()}>
                  {gate === 'granting' ? 'Granting access…' : 'Allow access'}
                </button>
              )}
            </div>
            {gate !== 'granting' && (
              <div className="mt-3">
                <button type="button" className="j-btn ghost" onClick={continueWithoutMicrophone}>
                  Continue without a microphone
                </button>
              </div>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
