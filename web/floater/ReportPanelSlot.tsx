// Where the generation flow and the report panel meet the floater page. The window's session
// holds the generation, so it goes on while the panel is minimised.
//
//   <FloaterSessionProvider session={session}>
//     <Floater flows={generationFlows} panel={(ctx) => <ReportPanelSlot ctx={ctx} />}
//              interruptOverlay={(ctx) => <InterruptOverlaySlot ctx={ctx} />} />
//   </FloaterSessionProvider>
import { useEffect } from 'react';
import type { FloaterContext, FloaterFlows } from './Floater';
import type { PendingInterrupt, TemplateSource } from './generation/interrupts';
import { TemplateSelectionPanel } from './generation/TemplateSelectionPanel';
import { MissingDetailsForm } from './generation/MissingDetailsForm';
import { ReportBody, ReportFooter, ReportPanelHeader } from './report/ReportPanel';
import { shownVersion } from './report/panelStore';
import { useFloaterSession } from './session/FloaterSessionProvider';

export const generationFlows: FloaterFlows = {
  generate: (ctx) => ctx.session.generation.handleGenerate(ctx),
  undo: (ctx) => ctx.session.report.undo(),
  redo: (ctx) => ctx.session.report.redo(),
};

export interface ReportPanelSlotProps {
  ctx: FloaterContext;
  /** Full regeneration with another template, from the header's chip. */
  onChangeTemplate?: (templateId: number) => void;
  /** Regeneration from new dictation, from the footer. */
  onUpdateReport?: () => void;
}

export function ReportPanelSlot({ ctx, onChangeTemplate, onUpdateReport }: ReportPanelSlotProps) {
  const { generation, report, panel } = useFloaterSession();
  useEffect(() => generation.loadHeaderTemplates(), [generation]);
  const s = ctx.store();
  const p = panel();
  const shown = shownVersion(p);
  const viewing = p.viewingVersionId !== null ? (p.versions.find((v) => v.version_id === p.viewingVersionId) ?? null) : null;
  const recording = ctx.dictation.isRecording;
  const set = s.set;
  const showUpdate = recording || (s.transcript.trim() !== '' && s.transcript.trim() !== s.reportSourceText.trim());

  return (
    <>
      <ReportPanelHeader
        report={s.currentReport}
        templates={p.templates}
        generating={s.generating}
        versions={p.versions}
        shownVersionId={shown?.version_id ?? null}
        tab={s.panelTab}
        onChangeTemplate={onChangeTemplate}
        onSelectVersion={(id) => report.selectVersion(id)}
        onTab={(panelTab) => set({ panelTab })}
      />
      <ReportBody
        tab={s.panelTab}
        progressiveLoading={p.progressiveLoading}
        generating={s.generating}
        surgical={s.surgical}
        reportText={s.reportText}
        viewingVersionNumber={viewing?.version_number ?? null}
        loadingSection={p.loadingSection}
        notice={p.notice}
        caretRestore={{ serial: s.reportCaretRestore, offset: s.reportCaret }}
        dictation={{
          transcript: s.transcript,
          interim: ctx.dictation.interimTranscript,
          isRecording: recording,
          readOnly: viewing !== null,
          onTranscript: (transcript) => set({ transcript }),
        }}
        onEdit={(text) => report.edit(text)}
        onInteraction={(caret) => report.interaction(caret)}
        onBackToLatest={() => report.backToLatest()}
      />
      <ReportFooter
        isRecording={recording}
        generating={s.generating}
        validating={p.validating}
        showUpdate={showUpdate && onUpdateReport !== undefined}
        onDictateMore={() => {
          // The Dictation tab shows, so that is where the words go.
          if (!recording) set({ transcriptCaret: ctx.store.getState().transcript.length, panelTab: 'dictation', insertionTarget: 'transcript' });
          void ctx.dictation.toggleRecordInReport();
        }}
        onUpdateReport={() => {
          set({ panelTab: 'report' });
          onUpdateReport?.();
        }}
        onNextCase={() => void ctx.modes.nextCase()}
      />
    </>
  );
}

export interface InterruptOverlaySlotProps {
  ctx: FloaterContext;
  templates?: TemplateSource;
}

export function InterruptOverlaySlot({ ctx, templates }: InterruptOverlaySlotProps) {
  const session = useFloaterSession();
  const { generation: c } = session;
  useEffect(() => c.loadHeaderTemplates(), [c]);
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
