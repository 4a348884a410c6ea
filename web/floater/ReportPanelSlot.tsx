// Where the generation flow and the report panel meet the floater page. The controller lives as
// long as the floater's store, so a generation goes on while the panel is minimised.
//
//   <Floater flows={generationFlows} panel={(ctx) => <ReportPanelSlot ctx={ctx} />}
//            interruptOverlay={(ctx) => <InterruptOverlaySlot ctx={ctx} />} />
import { templateService } from '../core/services';
import type { FloaterContext, FloaterFlows } from './Floater';
import type { FloaterStore } from './state/floaterStore';
import { createGenerationController, type GenerationController, type GenerationDeps } from './generation/controller';
import type { PendingInterrupt, TemplateSource } from './generation/interrupts';
import { TemplateSelectionPanel } from './generation/TemplateSelectionPanel';
import { MissingDetailsForm } from './generation/MissingDetailsForm';
import { ReportBody, ReportFooter, ReportPanelHeader } from './report/ReportPanel';
import { shownVersion } from './report/panelStore';

const controllers = new WeakMap<FloaterStore, GenerationController>();
let depsOverride: Partial<GenerationDeps> = {};

/** Services for controllers made from now on (test pages point them at the stand-ins). */
export function setGenerationDeps(deps: Partial<GenerationDeps>): void {
  depsOverride = deps;
}

/** The controller of this floater, holding the page's latest context. */
export function generationControllerFor(ctx: FloaterContext): GenerationController {
  let c = controllers.get(ctx.store);
  if (!c) {
    c = createGenerationController(ctx.store, depsOverride);
    controllers.set(ctx.store, c);
  }
  c.attach({ modes: ctx.modes, dictation: ctx.dictation, userId: ctx.userId });
  return c;
}

/** Sign-out: the floater's generation forgets its runs, interrupt, panel state and history. */
export function forgetGeneration(store: FloaterStore): void {
  controllers.get(store)?.forgetEverything();
}

export const generationFlows: FloaterFlows = {
  generate: (ctx) => generationControllerFor(ctx).handleGenerate(),
  undo: (ctx) => generationControllerFor(ctx).undo(),
  redo: (ctx) => generationControllerFor(ctx).redo(),
};

export interface ReportPanelSlotProps {
  ctx: FloaterContext;
  /** Full regeneration with another template, from the header's chip. */
  onChangeTemplate?: (templateId: number) => void;
  /** Regeneration from new dictation, from the footer. */
  onUpdateReport?: () => void;
}

export function ReportPanelSlot({ ctx, onChangeTemplate, onUpdateReport }: ReportPanelSlotProps) {
  const c = generationControllerFor(ctx);
  const s = ctx.store();
  const p = c.panel();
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
        onSelectVersion={(id) => c.selectVersion(id)}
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
        onEdit={(text) => c.edit(text)}
        onInteraction={(caret) => c.reportInteraction(caret)}
        onBackToLatest={() => c.backToLatest()}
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
  const c = generationControllerFor(ctx);
  const pending = ctx.store((st) => st.pendingInterrupt) as PendingInterrupt | null;
  if (!pending) return null;
  if (pending.type === 'template_selection_input') {
    return (
      <TemplateSelectionPanel
        interrupt={pending}
        templates={templates ?? depsOverride.templates ?? templateService}
        onSelect={(id) => void c.selectTemplate(id)}
        onCancel={() => void c.cancelInterrupt()}
      />
    );
  }
  return <MissingDetailsForm interrupt={pending} onProceed={(study, gender) => void c.proceedWithDetails(study, gender)} onCancel={() => void c.cancelInterrupt()} />;
}
