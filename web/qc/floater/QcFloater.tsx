// The QC reviewer's floater: the collapsed pill, the correction panel and report mode, in the
// same small always-on-top window as the radiologist's. It holds its own review and dictation.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Check, ClipboardPaste, FileText, Loader2, Mic, Minus, Moon, Plus, Sparkles, Square, Sun } from 'lucide-react';
import { invokeCommand, listenEvent } from '../../core/bridge';
import { CollapsedPillFrame, CollapsedPillReady } from '../../core/components';
import { useWindowDrag } from '../../core/hooks';
import { useAppStore, useAuthStore } from '../../core/stores';
import { bulletproofDictationService, typedTextToContinue, useDictation } from '../../dictation';
import { useQcReview } from '../review/useQcReview';
import type { QcReviewDeps } from '../review/qcReview';
import { useSettleQcReview } from '../review/useSettleQcReview';
import { qcReviewService } from '../services/qcReviewService';
import { CorrectionBox } from './CorrectionBox';
import { QcIconButton } from './QcIconButton';
import { QC_COPIED_MS, QcReportPanel } from './QcReportPanel';

export type QcFloaterMode = 'collapsed' | 'expanded' | 'report';

export const QC_ENTER_MS = 400;
export const QC_LEAVE_MS = 200;
const NO_PATIENT = { history: '', organs: [] as string[] };
const WAVE = Array.from({ length: 12 }, (_, i) => {
  const t = i / 11;
  const mix = (a: number, b: number) => Math.round(a + (b - a) * t);
  return `rgb(${mix(231, 74)}, ${mix(76, 144)}, ${mix(60, 226)})`;
});
const RECORDING_BARS = [6, 12, 9, 16, 11, 14, 8, 10];

type Dictation = NonNullable<Parameters<typeof useDictation>[0]>['service'] & Pick<typeof bulletproofDictationService, 'setFullTranscript'>;

export interface QcFloaterProps {
  /** Tests inject the review's service and the dictation service; the window uses its own. */
  review?: Partial<QcReviewDeps>;
  dictation?: Dictation;
}

const later = (ms: number) => new Promise((r) => setTimeout(r, ms));

function ThemeToggle() {
  const theme = useAppStore((s) => s.theme);
  const setTheme = useAppStore((s) => s.setTheme);
  const dark = theme === 'dark';
  return (
    <QcIconButton title={dark ? 'Light mode' : 'Dark mode'} aria-label={dark ? 'Light mode' : 'Dark mode'} onClick={() => setTheme(dark ? 'light' : 'dark')}>
      {dark ? <Sun size={16} /> : <Moon size={16} />}
    </QcIconButton>
  );
}

function QcPasteButton({ disabled, hasSource, onPaste }: { disabled: boolean; hasSource: boolean; onPaste(text: string): Promise<boolean> }) {
  const [note, setNote] = useState<string | null>(null);
  const [ticked, setTicked] = useState(false);
  const [running, setRunning] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const paste = async () => {
    setRunning(true);
    try {
      let text: string;
      try {
        text = await navigator.clipboard.readText();
      } catch {
        setNote('Clipboard read blocked');
        return;
      }
      if (!text || text.trim() === '') {
        setNote('Clipboard is empty');
        return;
      }
      setNote(null);
      if (!(await onPaste(text))) return;
      setTicked(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setTicked(false), QC_COPIED_MS);
    } finally {
      setRunning(false);
    }
  };
  const title = note ?? (hasSource ? 'Source report pasted — click to replace' : 'Paste source report');
  return (
    <QcIconButton data-testid="qc-paste" title={title} aria-label="Paste source report" disabled={disabled || running} onClick={() => void paste()}>
      {ticked || hasSource ? <Check size={16} className="text-green-500" /> : <ClipboardPaste size={16} />}
    </QcIconButton>
  );
}

export function QcFloater(props: QcFloaterProps = {}) {
  const user = useAuthStore((s) => s.user);
  const userId = user?.id ?? '';
  const review = useQcReview(props.review);
  const service = props.dictation ?? bulletproofDictationService;
  const { setCorrection } = review;
  const dictation = useDictation({ userId, autoInitialize: true, service, onTranscriptUpdate: (full) => setCorrection(full) });
  const [mode, setMode] = useState<QcFloaterMode>('collapsed');
  const [animation, setAnimation] = useState<'' | 'panel-enter' | 'panel-exit'>('');
  const autoSaveKey = useRef<string | null>(null);
  const toggling = useRef(false);
  // Counts resets, so an edit that ends after one leaves the new review's correction alone.
  const resets = useRef(0);
  const live = useRef({ review, dictation, userId });
  live.current = { review, dictation, userId };
  const drag = useWindowDrag();

  const editingOrSaving = review.status === 'editing' || review.status === 'saving';

  const stopIfRecording = useCallback(async () => {
    if (live.current.dictation.isRecording) await live.current.dictation.stopRecording().catch(() => {});
  }, []);

  const clearBuffer = useCallback(() => {
    try {
      service.setFullTranscript('');
    } catch (err) {
      console.error('Failed to clear dictation buffer:', err);
    }
  }, [service]);

  const toggleDictation = useCallback(async () => {
    if (toggling.current || !live.current.userId) return;
    toggling.current = true;
    try {
      const { dictation: d, review: r } = live.current;
      if (d.isRecording) {
        await d.stopRecording().catch(() => {});
        return;
      }
      try {
        service.setFullTranscript(typedTextToContinue(r.getState().correction));
      } catch (err) {
        console.error('Failed to sync correction to dictation buffer:', err);
      }
      await d.startRecording().catch((err) => console.error('Failed to start recording:', err));
    } finally {
      toggling.current = false;
    }
  }, [service]);

  const expand = useCallback(async () => {
    try {
      await invokeCommand('toggle_floater', { expanded: true });
      setMode('expanded');
    } catch (err) {
      console.error('Failed to expand QC floater:', err);
    }
  }, []);

  const collapse = useCallback(async () => {
    await stopIfRecording();
    try {
      await invokeCommand('toggle_floater', { expanded: false });
      setMode('collapsed');
    } catch (err) {
      console.error('Failed to collapse QC floater:', err);
    }
  }, [stopIfRecording]);

  const enterReport = useCallback(async () => {
    try {
      await invokeCommand('set_floater_report_mode', { enabled: true });
      setAnimation('panel-enter');
      setMode('report');
      setTimeout(() => setAnimation(''), QC_ENTER_MS);
    } catch (err) {
      console.error('Failed to enter report mode:', err);
    }
  }, []);

  const leaveReport = useCallback(async (log = 'Failed to exit report mode:') => {
    setAnimation('panel-exit');
    await later(QC_LEAVE_MS);
    await invokeCommand('set_floater_report_mode', { enabled: false }).catch((err) => console.error(log, err));
    setMode('expanded');
    setAnimation('');
  }, []);

  const minimiseToPill = useCallback(async () => {
    await stopIfRecording();
    setAnimation('panel-exit');
    await later(QC_LEAVE_MS);
    try {
      await invokeCommand('set_floater_report_mode', { enabled: false });
      await invokeCommand('toggle_floater', { expanded: false });
    } catch (err) {
      console.error('Failed to minimize QC report to pill:', err);
    }
    setMode('collapsed');
    setAnimation('');
  }, [stopIfRecording]);

  // A result corrected after its automatic save would be lost by a reset: save it first, keep it
  // when that save fails or the result changes meanwhile, and ask once a save has failed.
  const settle = useSettleQcReview(review);
  const settleRef = useRef(settle);
  settleRef.current = settle;

  const resetReview = useCallback(async () => {
    await stopIfRecording();
    if (!(await settleRef.current(NO_PATIENT))) return false;
    live.current.review.reset();
    resets.current += 1;
    clearBuffer();
    autoSaveKey.current = null;
    return true;
  }, [stopIfRecording, clearBuffer]);

  const newReview = useCallback(async () => {
    if (!(await resetReview())) return;
    await leaveReport('Failed to exit report mode for new review:');
  }, [resetReview, leaveReport]);

  const newReport = useCallback(() => void resetReview(), [resetReview]);

  const runEdit = useCallback(
    async (fromPanel: boolean) => {
      const r = live.current.review;
      const s = r.getState();
      if (s.sourceReport.trim() === '' || s.correction.trim() === '' || s.status === 'editing' || s.status === 'saving') return;
      await stopIfRecording();
      if (fromPanel) await enterReport();
      const round = resets.current;
      try {
        await r.startEdit(NO_PATIENT);
      } catch {
        return; // the review shows the failure; the correction stays for another try
      }
      if (round !== resets.current) return;
      r.setCorrection('');
      clearBuffer();
    },
    [stopIfRecording, enterReport, clearBuffer],
  );

  // Every result is saved once, as it arrives.
  useEffect(() => {
    const id = review.editedResult?.request_id;
    if (review.status !== 'edited' || !id || id === autoSaveKey.current) return;
    autoSaveKey.current = id;
    void review.save(NO_PATIENT);
  }, [review.status, review.editedResult, review]);

  const modeRef = useRef(mode);
  modeRef.current = mode;
  useEffect(() => {
    const offs: Array<Promise<() => void>> = [
      listenEvent('floater-set-expanded', () => setMode('expanded')),
      listenEvent('floater-set-collapsed', () => setMode('collapsed')),
      listenEvent('floater-minimize-report-mode', () => void leaveReport()),
      listenEvent('floater-mic-toggle', () => {
        const st = live.current.review.getState().status;
        if (st === 'editing' || st === 'saving') return;
        void toggleDictation();
      }),
    ];
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (modeRef.current === 'report') {
        e.preventDefault();
        void leaveReport();
      } else if (modeRef.current === 'expanded') {
        e.preventDefault();
        void collapse();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      offs.forEach((p) => p.then((off) => off()).catch(() => {}));
    };
  }, [leaveReport, collapse, toggleDictation]);

  // Another report after a result is another patient: it starts a review of its own.
  const onPaste = async (text: string) => {
    const s = review.getState();
    if ((s.editedResult !== null || s.iterations.length > 0) && !(await resetReview())) return false;
    live.current.review.setSourceReport(text);
    qcReviewService.parseSourceReport(text).then(
      (a) => console.log('QC source parsed:', a.sections.map((s) => s.name), text.length),
      (err) => console.error('QC source parse failed:', err),
    );
    return true;
  };

  const recording = dictation.isRecording;
  const waveform = (
    <div className="qc-waveform mx-auto mt-1 flex h-6 w-16 items-center justify-center gap-[2px] rounded" data-testid="qc-waveform" onClick={() => void (mode === 'collapsed' ? expand() : collapse())}>
      {WAVE.map((c, i) => (
        <span key={i} style={{ background: c, height: 10, width: 2 }} />
      ))}
    </div>
  );

  if (mode === 'collapsed') {
    return (
      <CollapsedPillFrame floater="qc" recording={recording} onPointerDown={drag.onPointerDown} onClick={() => drag.pressWasClick() && void expand()}>
        {recording ? (
          <span className="collapsed-pill-waves">
            {RECORDING_BARS.map((h, i) => (
              <span key={i} className="collapsed-pill-bar" style={{ height: h }} />
            ))}
          </span>
        ) : (
          <CollapsedPillReady />
        )}
      </CollapsedPillFrame>
    );
  }

  if (mode === 'report') {
    return (
      <div className={`report-mode-container ${animation}`} data-floater="qc" onClick={() => void minimiseToPill()}>
        <div className="report-mode-frame">
          <div className="report-mode-panel" onClick={(e) => e.stopPropagation()}>
            <QcReportPanel
              review={review}
              isRecording={recording}
              onToggleRecording={() => void toggleDictation()}
              onRegenerate={() => void runEdit(false)}
              onNewReview={() => void newReview()}
              onMinimize={() => void leaveReport()}
              themeToggle={<ThemeToggle />}
            />
          </div>
        </div>
      </div>
    );
  }

  const hasSource = review.sourceReport.trim() !== '';
  const canGenerate = hasSource && review.correction.trim() !== '' && !editingOrSaving;
  const saved = review.savedReviewId !== null && !recording;
  return (
    <div className="qc-floater-expanded p-1" data-floater="qc">
      <div className="overflow-hidden rounded-xl bg-white text-gray-900 shadow-lg dark:bg-gray-900 dark:text-gray-100">
        <div className="flex items-center gap-1 px-2 py-1" onPointerDown={drag.onPointerDown}>
          <span className="flex-1 truncate text-sm font-semibold">
            Tessaly QC {recording && <span className="inline-block h-2 w-2 rounded-full bg-red-500" />}
            {saved && <span className="ml-1 text-xs font-normal opacity-70" data-testid="qc-saved">· saved</span>}
          </span>
          <QcIconButton
            className={recording ? 'rounded-full bg-red-500 text-white' : 'rounded-full'}
            data-testid="qc-record"
            title={recording ? 'Stop recording' : 'Record corrections'}
            aria-label={recording ? 'Stop recording' : 'Record corrections'}
            disabled={!dictation.isInitialized || review.status === 'editing'}
            onClick={() => void toggleDictation()}
          >
            {recording ? <Square size={14} /> : <Mic size={14} />}
          </QcIconButton>
          <QcPasteButton disabled={editingOrSaving} hasSource={hasSource} onPaste={onPaste} />
          <QcIconButton
            title={review.status === 'editing' ? 'Generating…' : 'Generate edits'}
            aria-label="Generate edits"
            disabled={!canGenerate}
            onClick={() => void runEdit(true)}
          >
            {review.status === 'editing' ? <Loader2 size={16} className="animate-spin" /> : <Sparkles size={16} />}
          </QcIconButton>
          {review.editedResult && (
            <QcIconButton title="Open edited report" aria-label="Open edited report" onClick={() => void enterReport()}>
              <FileText size={16} />
            </QcIconButton>
          )}
          <QcIconButton title="New report" aria-label="New report" disabled={editingOrSaving} onClick={newReport}>
            <Plus size={16} />
          </QcIconButton>
          <ThemeToggle />
          <QcIconButton title="Minimize" aria-label="Minimize" onClick={() => void collapse()}>
            <Minus size={16} />
          </QcIconButton>
        </div>
        {review.saveError !== null && (
          <p className="border-t px-2 py-1 text-xs text-red-600" role="alert" data-testid="qc-save-error">
            Not saved: {review.saveError}
          </p>
        )}
        <CorrectionBox
          review={review}
          className="block h-28 w-full resize-none border-t bg-transparent p-2 text-sm outline-none"
          data-testid="qc-correction"
          readOnly={recording}
          placeholder={
            recording
              ? 'Listening…'
              : hasSource
                ? 'Dictate or type your corrections here…'
                : 'Paste the radiologist’s report first (clipboard icon above), then dictate or type your corrections here…'
          }
        />
      </div>
      {waveform}
    </div>
  );
}
