// One floater window's session: its modes, where dictated words go, the generation, the
// regeneration and the editing of the shown report, over the window's store. The window's root makes it once and
// hands it down through `FloaterSessionProvider`.
import { insertIntoTranscript } from '../text/dictationText';
import { useFloaterStore, type FloaterStore } from '../state/floaterStore';
import { createFloaterModes, type FloaterModeDeps } from '../state/floaterModes';
import { createReportPanelStore } from '../report/panelStore';
import { createReportEditor } from '../report/reportEditor';
import { createGenerationController, defaultGenerationDeps, type GenerationDeps } from '../generation/controller';
import { createRegeneration, type RegenerationDeps } from '../regeneration/regeneration';

/** What the session needs of the rendered window: who is signed in and its dictation. */
export interface FloaterPage {
  userId: string;
  dictation: { isRecording: boolean; stopForGeneration: () => Promise<void> };
}

export interface FloaterSessionOptions {
  store?: FloaterStore;
  /** Services of the generation (test pages point them at the stand-ins). */
  generation?: Partial<GenerationDeps>;
  modes?: Omit<FloaterModeDeps, 'store'>;
  /** The collector's event post and the timers of the regeneration (test pages). */
  regeneration?: Pick<RegenerationDeps, 'postEvent' | 'setTimer' | 'clearTimer' | 'uuid'>;
}

export function createFloaterSession(options: FloaterSessionOptions = {}) {
  const store = options.store ?? useFloaterStore;
  const deps: GenerationDeps = { ...defaultGenerationDeps(), ...options.generation };
  const modes = createFloaterModes({ ...options.modes, store });
  const panel = createReportPanelStore();
  const editor = createReportEditor({ store, panel, reports: deps.reports });
  const generation = createGenerationController({ store, modes, panel, report: editor, deps, onNewCase: () => regeneration.reset() });

  // The window's root attaches its page once it renders; before that nobody is signed in.
  let page: () => FloaterPage | null = () => null;
  const regeneration = createRegeneration({
    reports: deps.reports,
    document: editor.document,
    getCase: () => store.getState(),
    setCase: (patch) => store.getState().set(patch),
    setPanel: (patch) => panel.getState().set(patch),
    userId: () => page()?.userId ?? '',
    dictation: {
      isRecording: () => page()?.dictation.isRecording ?? false,
      stopFully: () => page()?.dictation.stopForGeneration() ?? Promise.resolve(),
    },
    enterReportMode: async () => void (await modes.enterReportMode()),
    beginRun: generation.beginRun,
    stage: generation.stage,
    clearHistory: editor.clearHistory,
    validate: generation.validate,
    loadVersions: editor.loadVersions,
    emit: deps.emit,
    analytics: deps.analytics,
    ...options.regeneration,
  });
  // Leaving the panel shows the latest text again and sends its save; a case with edits the store
  // lacks ends only once the user was told.
  const detachLeave = modes.onReportLeave(() => void editor.leave());
  modes.guardCaseEnd(() => editor.mayEndCase());
  // A text other than the one a regeneration marked (dictation, undo, a version) ends its marks.
  const detachText = store.subscribe((s, prev) => {
    if (s.reportText !== prev.reportText) regeneration.noteReportText(s.reportText);
  });
  // While removed lines show, what the editor hands back holds them; the report text never does.
  const report = { ...editor, edit: (text: string) => editor.edit(regeneration.fromEditor(text)) };

  return {
    store,
    modes,
    /** What the report panel shows beside the text (loading, versions, validation, history). */
    panel,
    report,
    generation,
    regeneration,
    templates: deps.templates,

    /** The rendered window's user and dictation, read when a regeneration needs them; answers the detach. */
    attachPage(read: () => FloaterPage): () => void {
      page = read;
      return () => {
        if (page === read) page = () => null;
      };
    },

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

    /** Sign-out: the generation forgets its runs, interrupt, panel state and history; no regeneration marks stay. */
    forget(): void {
      generation.forgetEverything();
    },

    dispose(): void {
      detachText();
      detachLeave();
      regeneration.reset();
      generation.dispose();
      editor.dispose();
      modes.dispose();
    },
  };
}

export type FloaterSession = ReturnType<typeof createFloaterSession>;
