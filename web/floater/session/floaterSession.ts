// One floater window's session: its modes, where dictated words go, the generation and the
// editing of the shown report, over the window's store. The window's root makes it once and
// hands it down through `FloaterSessionProvider`.
import { insertIntoTranscript } from '../text/dictationText';
import { useFloaterStore, type FloaterStore } from '../state/floaterStore';
import { createFloaterModes, type FloaterModeDeps } from '../state/floaterModes';
import { createReportPanelStore } from '../report/panelStore';
import { createReportEditor } from '../report/reportEditor';
import { createGenerationController, defaultGenerationDeps, type GenerationDeps } from '../generation/controller';

export interface FloaterSessionOptions {
  store?: FloaterStore;
  /** Services of the generation (test pages point them at the stand-ins). */
  generation?: Partial<GenerationDeps>;
  modes?: Omit<FloaterModeDeps, 'store'>;
}

export function createFloaterSession(options: FloaterSessionOptions = {}) {
  const store = options.store ?? useFloaterStore;
  const deps: GenerationDeps = { ...defaultGenerationDeps(), ...options.generation };
  const modes = createFloaterModes({ ...options.modes, store });
  const panel = createReportPanelStore();
  const report = createReportEditor({ store, panel, reports: deps.reports });
  const generation = createGenerationController({ store, modes, panel, report, deps });

  return {
    store,
    modes,
    /** What the report panel shows beside the text (loading, versions, validation, history). */
    panel,
    report,
    generation,
    templates: deps.templates,

    /** Final dictated words go where the visible tab says; while a report is being written, never into it. */
    placeDictation(part: string): void {
      const s = store.getState();
      if (s.mode === 'report' && s.insertionTarget === 'report' && s.panelTab === 'report' && !s.generating) {
        report.insertDictation(part);
        return;
      }
      const t = insertIntoTranscript(s.transcript, s.transcriptCaret, part, s.reportSourceText);
      s.set({ transcript: t.text, transcriptCaret: t.caret });
    },

    /** Sign-out: the generation forgets its runs, interrupt, panel state and history. */
    forget(): void {
      generation.forgetEverything();
    },

    dispose(): void {
      generation.dispose();
      report.dispose();
      modes.dispose();
    },
  };
}

export type FloaterSession = ReturnType<typeof createFloaterSession>;
