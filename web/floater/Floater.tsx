// The radiologist's floater window: a collapsed pill, the expanded dictation bubble, or report
// mode with the movable report panel. The report panel's content, the interrupt panels and the
// generation flow plug in through `panel`, `interruptOverlay` and `flows`; the window's session
// (store, modes, where dictation goes) comes from `FloaterSessionProvider`.
import { useCallback, useEffect, useRef, type ReactNode } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { invokeCommand, listenEvent } from '../core/bridge';
import { matchesChord } from '../core/chords';
import { useAuthStore } from '../core/stores';
import { useRenderRateLog } from '../dictation/dictLog';
import type { bulletproofDictationService } from '../dictation/bulletproofDictationService';
import { copyReport } from './text/copyReport';
import type { FloaterStore } from './state/floaterStore';
import type { FloaterModes } from './state/floaterModes';
import { useFloaterSession } from './session/FloaterSessionProvider';
import type { FloaterSession } from './session/floaterSession';
import { useFloaterDictation, type FloaterDictation } from './dictation/useFloaterDictation';
import { placeCaretAtEnd } from './components/TranscriptView';
import { CollapsedPill } from './components/CollapsedPill';
import { ExpandedView } from './components/ExpandedView';
import { ReportModeView } from './components/ReportModeView';
import { placeDock, type Point } from './window/geometry';
import { useWindowDrag } from './window/useWindowDrag';
import { usePanelDrag } from './window/usePanelDrag';
import { useAutoHeight } from './window/useAutoHeight';
import { usePageChrome } from './window/usePageChrome';

export interface FloaterContext {
  session: FloaterSession;
  store: FloaterStore;
  modes: FloaterModes;
  dictation: FloaterDictation;
  userId: string;
}

/** What the generation flow and the report panel provide. */
export interface FloaterFlows {
  /** Generate button without a report, and Alt+C in any mode. */
  generate: (ctx: FloaterContext) => void | Promise<void>;
  /** Generate button with a report: regeneration from the bubble; without it that button is disabled. */
  regenerate?: (ctx: FloaterContext) => void | Promise<void>;
  undo: (ctx: FloaterContext) => void;
  redo: (ctx: FloaterContext) => void;
}

async function openReportPanel(ctx: FloaterContext) {
  try {
    await ctx.modes.enterReportMode();
  } catch (err) {
    console.error('Failed to enter report mode:', err);
  }
}

export interface FloaterProps {
  flows: FloaterFlows;
  /** The report panel's content (header, body, footer) inside the panel frame. */
  panel: (ctx: FloaterContext) => ReactNode;
  /** The template panel or the details form, shown alone while an interrupt is pending. */
  interruptOverlay?: (ctx: FloaterContext) => ReactNode;
  dictationService?: typeof bulletproofDictationService;
  prewarmEnabled?: boolean;
}

const viewport = () => ({ width: window.innerWidth, height: window.innerHeight });

export function Floater(props: FloaterProps) {
  useRenderRateLog('FloaterPage');
  const session = useFloaterSession();
  const { store, modes } = session;
  useEffect(() => () => modes.dispose(), [modes]);
  const flows = props.flows;

  const userId = useAuthStore((s) => s.user?.id ?? '');
  // Only what the window's own views show: the report's text and caret change on every key and
  // are the panel's to show.
  const s = store(
    useShallow((st) => ({
      mode: st.mode,
      animation: st.animation,
      anchor: st.anchor,
      transcript: st.transcript,
      transcriptCaret: st.transcriptCaret,
      hasReport: st.currentReport !== null,
      reportEmpty: st.reportText === '',
      generating: st.generating,
      surgical: st.surgical,
      stageLabel: st.stageLabel,
      pendingInterrupt: st.pendingInterrupt,
      recordedInCase: st.recordedInCase,
      caseSerial: st.caseSerial,
    })),
  );
  const viewRef = useRef<HTMLDivElement | null>(null);
  const focusTranscriptEnd = useCallback(() => {
    if (viewRef.current) placeCaretAtEnd(viewRef.current);
  }, []);
  const dictation = useFloaterDictation({
    session,
    userId,
    service: props.dictationService,
    prewarmEnabled: props.prewarmEnabled,
    focusTranscriptEnd,
  });
  const ctx: FloaterContext = { session, store, modes, dictation, userId };
  const live = useRef({ ctx, flows });
  live.current = { ctx, flows };
  useEffect(() => session.attachPage(() => live.current.ctx), [session]);

  usePageChrome(s.mode);
  useAutoHeight(viewRef, s.mode === 'expanded', [s.transcript, dictation.interimTranscript, dictation.isRecording]);
  const windowDrag = useWindowDrag();

  // Host events: the host has moved the window already, or asks the page to act.
  useEffect(() => {
    const offs: Array<() => void> = [];
    let gone = false;
    const on = (name: string, fn: () => void) =>
      void listenEvent(name, fn).then((u) => (gone ? u() : offs.push(u)));
    // While an interrupt waits for an answer the window stays in report mode: a host toggle that
    // already shrank it is undone, and nothing can hide the panel without its Cancel.
    const interrupted = () => store.getState().pendingInterrupt !== null;
    const keepReportMode = () =>
      void invokeCommand('set_floater_report_mode', { enabled: true }).catch((err) => console.error('Failed to expand for interrupt:', err));
    on('floater-set-expanded', () => (interrupted() ? keepReportMode() : modes.hostSetExpanded()));
    on('floater-set-collapsed', () => (interrupted() ? keepReportMode() : modes.hostSetCollapsed()));
    on('floater-minimize-report-mode', () => {
      if (!interrupted()) modes.minimizeReport();
    });
    on('floater-generate', () => void live.current.flows.generate(live.current.ctx));
    return () => {
      gone = true;
      offs.forEach((u) => u());
    };
  }, [modes]);

  // Keys, in every mode.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { ctx: c, flows: f } = live.current;
      const mode = store.getState().mode;
      if (mode !== 'collapsed' && matchesChord(e, c.dictation.micChord)) {
        e.preventDefault();
        void (mode === 'report' ? c.dictation.toggleRecordInReport() : c.dictation.toggleRecord());
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        if (store.getState().pendingInterrupt !== null) return;
        if (mode === 'report') modes.minimizeReport();
        else if (mode === 'expanded') void modes.collapse();
        return;
      }
      // Undo belongs to the focused editor: the report's history only from the report text.
      const inReport = e.target instanceof Element && e.target.closest('.styled-report-content') !== null;
      if (mode === 'report' && inReport && (e.ctrlKey || e.metaKey) && (e.key === 'z' || e.key === 'Z')) {
        if (e.shiftKey) f.redo(c);
        else if (e.key === 'z') f.undo(c);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store, modes]);

  const copy = () => {
    const st = store.getState();
    const written = copyReport({
      reportText: st.reportText,
      reportId: st.currentReport?.report_id,
      studyName: st.currentReport?.template?.mod_study_name,
      baselineText: st.baselineText,
      editCount: st.editCount,
      regenerationCount: st.regenerationCount,
      userId,
    });
    return written ?? Promise.resolve(false);
  };

  const hasReport = s.hasReport;
  const paused = !dictation.isRecording && (s.recordedInCase || s.transcript.trim() !== '');
  const openReport = () => void openReportPanel(ctx);
  const nextCase = () => void modes.nextCase();

  const view = viewport();
  const placed: Point = placeDock(s.anchor, view);
  const panelDrag = usePanelDrag(placed, viewport, (anchor) => store.getState().set({ anchor }));

  if (s.pendingInterrupt !== null) {
    return <div className="interrupt-overlay">{props.interruptOverlay?.(ctx)}</div>;
  }

  if (s.mode === 'collapsed') {
    return (
      <CollapsedPill
        generating={s.generating}
        surgical={s.surgical}
        isRecording={dictation.isRecording}
        paused={paused}
        reportReady={hasReport && !dictation.isRecording && !s.generating}
        levelsRef={dictation.levelsRef}
        onPointerDown={windowDrag.onPointerDown}
        onClick={() => {
          if (!windowDrag.pressWasClick()) return;
          if (hasReport && !dictation.isRecording) openReport();
          else void modes.expand();
        }}
        onMaximize={openReport}
        onCopy={copy}
        onNewReport={nextCase}
      />
    );
  }

  if (s.mode === 'expanded') {
    return (
      <ExpandedView
        animation={s.animation}
        viewRef={viewRef}
        transcript={s.transcript}
        interim={dictation.interimTranscript}
        caret={s.transcriptCaret}
        isRecording={dictation.isRecording}
        paused={paused}
        generating={s.generating}
        surgical={s.surgical}
        stageLabel={s.stageLabel}
        hasReport={hasReport}
        caseSerial={s.caseSerial}
        levelsRef={dictation.levelsRef}
        onPointerDown={windowDrag.onPointerDown}
        onCommit={(transcript) => store.getState().set({ transcript })}
        onCaret={(transcriptCaret) => store.getState().set({ transcriptCaret })}
        onToggleRecord={() => void dictation.toggleRecord()}
        onNewReport={nextCase}
        onOpenReport={openReport}
        onMinimize={() => void modes.collapse()}
        canRegenerate={flows.regenerate !== undefined}
        onGenerate={() => void (hasReport ? flows.regenerate?.(ctx) : flows.generate(ctx))}
      />
    );
  }

  return (
    <ReportModeView
      animation={s.animation}
      placed={placed}
      generating={s.generating}
      stageLabel={s.stageLabel}
      reportEmpty={s.reportEmpty}
      onDockPointerDown={panelDrag.onPointerDown}
      onBackdropPress={() => modes.minimizeReport()}
      onMinimize={() => modes.minimizeReport()}
      onCopy={copy}
      onNewCase={nextCase}
    >
      {props.panel(ctx)}
    </ReportModeView>
  );
}
