// Where the generation flow and the report panel meet the floater page. The window's session
// holds the generation, so it goes on while the panel is minimised.
//
//   <FloaterSessionProvider session={session}>
//     <Floater flows={generationFlows} panel={(ctx) => <ReportPanelSlot ctx={ctx} />}
//              interruptOverlay={(ctx) => <InterruptOverlaySlot ctx={ctx} />} />
//   </FloaterSessionProvider>
import { useEffect, useMemo, useRef } from 'react';
import { useShallow } from 'zustand/react/shallow';
import type { FloaterContext, FloaterFlows } from './Floater';
import type { PendingInterrupt, TemplateSource } from './generation/interrupts';
import { TemplateSelectionPanel } from './generation/TemplateSelectionPanel';
import { MissingDetailsForm } from './generation/MissingDetailsForm';
import { ReportBody, ReportFooter, ReportPanelHeader } from './report/ReportPanel';
import { shownVersion } from './report/panelStore';
import { useFloaterSession } from './session/FloaterSessionProvider';
import { showsUpdateReport } from './regeneration/instruction';
import { buildReportFlags } from './validation/buildReportFlags';

export const generationFlows: FloaterFlows = {
  generate: (ctx) => ctx.session.generation.handleGenerate(ctx),
  regenerate: (ctx) => ctx.session.regeneration.regenerateFromBubble(),
  undo: (ctx) => ctx.session.report.undo(),
  redo: (ctx) => ctx.session.report.redo(),
};

export interface ReportPanelSlotProps {
  ctx: FloaterContext;
}

// Each part of the panel reads only the values it shows, so a keystroke (the report text, then the
// caret) re-renders the body alone: header and footer stay as they are.
export function ReportPanelSlot({ ctx }: ReportPanelSlotProps) {
  const { regeneration } = useFloaterSession();
  const generating = ctx.store((s) => s.generating);
  // A queued "Update report" runs once generating ends. Not when recording turns off: that is
  // the start of the stop, before its last words are in the transcript; "Update report" runs
  // the queued update itself once the stop has handed them over.
  useEffect(() => void regeneration.onActivity(), [regeneration, generating]);
  return (
    <>
      <PanelHeaderSlot ctx={ctx} />
      <PanelBodySlot ctx={ctx} />
      <PanelFooterSlot ctx={ctx} />
    </>
  );
}

function PanelHeaderSlot({ ctx }: ReportPanelSlotProps) {
  const { regeneration, report, panel } = useFloaterSession();
  const s = ctx.store(useShallow((st) => ({ currentReport: st.currentReport, generating: st.generating, panelTab: st.panelTab, set: st.set })));
  const p = panel(useShallow((st) => ({ templates: st.templates, versions: st.versions, viewingVersionId: st.viewingVersionId })));
  const shown = shownVersion(p);
  const set = s.set;
  return (
    <ReportPanelHeader
      report={s.currentReport}
      templates={p.templates}
      generating={s.generating}
      versions={p.versions}
      shownVersionId={shown?.version_id ?? null}
      tab={s.panelTab}
      onChangeTemplate={(id) => void regeneration.changeTemplate(id)}
      onSelectVersion={(id) => report.selectVersion(id)}
      onTab={(panelTab) => set({ panelTab })}
    />
  );
}

function PanelBodySlot({ ctx }: ReportPanelSlotProps) {
  const { regeneration, report, panel } = useFloaterSession();
  // The editor shows what it typed already: the body renders again only for a text from
  // elsewhere (generation, undo, dictation, a version), and reads the text fresh when it does.
  // Any render while the caret is in a long report costs a walk of all of it.
  const typed = useRef<string | null>(null);
  const s = ctx.store(
    useShallow((st) => ({
      panelTab: st.panelTab,
      generating: st.generating,
      surgical: st.surgical,
      shownText: st.reportText === typed.current ? null : st.reportText,
      transcript: st.transcript,
      reportCaretRestore: st.reportCaretRestore,
      set: st.set,
    })),
  );
  const p = panel(
    useShallow((st) => ({
      progressiveLoading: st.progressiveLoading,
      validationResults: st.validationResults,
      versions: st.versions,
      viewingVersionId: st.viewingVersionId,
      loadingSection: st.loadingSection,
      notice: st.notice,
    })),
  );
  const v = regeneration.view();
  const flags = useMemo(() => buildReportFlags(p.validationResults), [p.validationResults]);
  const viewing = p.viewingVersionId !== null ? (p.versions.find((x) => x.version_id === p.viewingVersionId) ?? null) : null;
  const set = s.set;
  // The caret to put back is read with its serial: every caret move alone need not re-render the body.
  const caretRestore = useMemo(
    () => ({ serial: s.reportCaretRestore, offset: ctx.store.getState().reportCaret }),
    [s.reportCaretRestore, ctx.store],
  );
  return (
    <ReportBody
      tab={s.panelTab}
      progressiveLoading={p.progressiveLoading}
      generating={s.generating}
      surgical={s.surgical}
      reportText={ctx.store.getState().reportText}
      displayText={v.displayText}
      regeneratingSections={v.regeneratingSections}
      changedLines={v.changedLines}
      removedLines={v.removedLines}
      flags={flags}
      regeneration={regeneration}
      viewingVersionNumber={viewing?.version_number ?? null}
      loadingSection={p.loadingSection}
      notice={p.notice}
      caretRestore={caretRestore}
      dictation={{
        transcript: s.transcript,
        interim: ctx.dictation.interimTranscript,
        isRecording: ctx.dictation.isRecording,
        readOnly: viewing !== null,
        onTranscript: (transcript) => set({ transcript }),
      }}
      onEdit={(text) => {
        typed.current = text;
        report.edit(text);
      }}
      onInteraction={(caret) => report.interaction(caret)}
      onBackToLatest={() => report.backToLatest()}
    />
  );
}

function PanelFooterSlot({ ctx }: ReportPanelSlotProps) {
  const { regeneration, panel } = useFloaterSession();
  const s = ctx.store(useShallow((st) => ({ generating: st.generating, transcript: st.transcript, reportSourceText: st.reportSourceText, set: st.set })));
  const validating = panel((st) => st.validating);
  const recording = ctx.dictation.isRecording;
  const set = s.set;
  return (
    <ReportFooter
      isRecording={recording}
      generating={s.generating}
      validating={validating}
      showUpdate={showsUpdateReport(recording, s.transcript, s.reportSourceText)}
      onDictateMore={() => {
        // The Dictation tab shows, so that is where the words go.
        if (!recording) set({ transcriptCaret: ctx.store.getState().transcript.length, panelTab: 'dictation', insertionTarget: 'transcript' });
        void ctx.dictation.toggleRecordInReport();
      }}
      onUpdateReport={() => void regeneration.updateReport()}
      onNextCase={() => void ctx.modes.nextCase()}
    />
  );
}

export interface InterruptOverlaySlotProps {
  ctx: FloaterContext;
  templates?: TemplateSource;
}

export function InterruptOverlaySlot({ ctx, templates }: InterruptOverlaySlotProps) {
  const session = useFloaterSession();
  const { generation: c } = session;
  const pending = ctx.store((st) => st.pendingInterrupt) as PendingInterrupt | null;
  if (!pending) return null;
  if (pending.type === 'template_selection_input') {
    return (
      <TemplateSelectionPanel
        interrupt={pending}
        templates={templates ?? session.templates}
        onSelect={(id) => void c.selectTemplate(id)}
        onCancel={() => void c.cancelInterrupt()}
      />
    );
  }
  return <MissingDetailsForm interrupt={pending} onProceed={(study, gender) => void c.proceedWithDetails(study, gender)} onCancel={() => void c.cancelInterrupt()} />;
}
