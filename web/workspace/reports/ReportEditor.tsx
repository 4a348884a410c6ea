// One report in the archive, slid in over the list: the header, the toolbar, the rich text and
// the footer, around the controller that holds the editor's rules. Escape closes the innermost
// open layer first; the editor itself goes only after a question when edits are unsaved.
import { useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { createEditor, Editor, Path, Transforms, type Descendant } from 'slate';
import { withHistory } from 'slate-history';
import { ReactEditor, withReact } from 'slate-react';
import { useStore } from 'zustand';
import { useConfirm, useDialog, useToastMessage } from '../../core/components';
import type { ArchiveRow } from './archiveRules';
import { createReportEditorController, problemNotice, type ReportEditorController } from './editorController';
import { EditorBody } from './EditorBody';
import { EditorHeader } from './EditorHeader';
import { EditorToolbar } from './EditorToolbar';
import { ResultsSheet } from './ResultsControl';
import { createEscapeLayers, EscapeLayersContext } from './escapeLayers';
import { renderAfterTyping } from './renderAfterTyping';
import { emptyEditorValue, type EditorValue } from './reportText';
import { useReportsServices, useStreamUserId } from './services';
import './slateTypes';

export interface ReportEditorProps {
  report: ArchiveRow;
  onClose: () => void;
  onSave: () => void;
  autoValidate?: boolean;
  /** Filled with the question the page asks before it replaces this report by another. */
  leaveGuard?: MutableRefObject<(() => Promise<boolean>) | null>;
}

const SLIDE_MS = 300;
// The editor's top-level elements render in chunks of this many: a keystroke renders the chunks
// on the way to its line, not every line of a long report.
const CHUNK_SIZE = 64;

/** The editor's own controller, made once and started while the editor is on screen. */
function useEditorController(editor: Editor, report: ArchiveRow, onSave: () => void): ReportEditorController {
  const services = useReportsServices();
  const userId = useStreamUserId();
  const { message } = useToastMessage();
  const { confirm } = useConfirm();
  const { showConfirm } = useDialog();
  const latest = useRef({ userId, message, confirm, showConfirm, onSave });
  latest.current = { userId, message, confirm, showConfirm, onSave };
  const [controller] = useState(() =>
    createReportEditorController({
      reportId: report.report_id,
      reports: services.reports,
      validator: services.validator,
      templates: services.templates,
      userId: () => latest.current.userId,
      surface: {
        value: () => editor.children as EditorValue,
        show: (next) => {
          Transforms.deselect(editor);
          editor.children = next as Descendant[];
          editor.onChange();
          try {
            Transforms.select(editor, Editor.start(editor, []));
          } catch {
            // An editor not yet on screen has no selection to set.
          }
        },
        focus: () => {
          try {
            ReactEditor.focus(editor);
          } catch {
            // Not on screen: nothing to focus.
          }
        },
      },
      notify: (text, opts) => latest.current.message(text, opts),
      confirm: (text, title) => latest.current.confirm(text, title),
      confirmDiscard: () =>
        latest.current.showConfirm({
          title: 'Discard unsaved changes?',
          message: 'Your edits to this report are not saved. Leave without saving them?',
          confirmText: 'Discard',
          cancelText: 'Keep editing',
          variant: 'warning',
        }),
      onSave: () => latest.current.onSave(),
    }),
  );
  useEffect(() => {
    controller.start();
    return () => controller.dispose();
  }, [controller]);
  return controller;
}

export function ReportEditor({ report, onClose, onSave, autoValidate = false, leaveGuard }: ReportEditorProps) {
  const reportId = report.report_id;
  const { editor, typed } = useMemo(() => {
    const e = withHistory(withReact(createEditor()));
    e.children = emptyEditorValue() as Descendant[];
    e.getChunkSize = (node) => (node === e ? CHUNK_SIZE : null);
    // A change within one text leaves the list of lines as it was: its block and the text are
    // normalised, not every line of the report again.
    const { getDirtyPaths } = e;
    e.getDirtyPaths = (op) => (op.type === 'insert_text' || op.type === 'remove_text' ? Path.levels(op.path).slice(1) : getDirtyPaths(op));
    return { editor: e, typed: renderAfterTyping(e) };
  }, []);
  const controller = useEditorController(editor, report, onSave);
  const [layers] = useState(createEscapeLayers);
  const [closing, setClosing] = useState(false);
  const loading = useStore(controller.store, (s) => s.loading);
  const loaded = useStore(controller.store, (s) => s.loaded);
  const resultsOpen = useStore(controller.store, (s) => s.resultsOpen);
  const closingRef = useRef(false);

  useEffect(() => {
    if (autoValidate && loaded) controller.autoValidate();
  }, [autoValidate, loaded, controller]);

  /** Closes the editor, after a question when edits are unsaved; Escape closes it at once. */
  const requestClose = async (atOnce: boolean) => {
    if (closingRef.current) return;
    if (!(await controller.confirmLeave()) || closingRef.current) return;
    closingRef.current = true;
    controller.dispose();
    if (atOnce) return onClose();
    setClosing(true);
    setTimeout(onClose, SLIDE_MS);
  };
  const close = () => void requestClose(false);

  const closeRef = useRef(requestClose);
  closeRef.current = requestClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (!layers.closeTop()) void closeRef.current(true);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [layers]);

  useEffect(() => {
    if (!leaveGuard) return;
    leaveGuard.current = controller.confirmLeave;
    return () => {
      if (leaveGuard.current === controller.confirmLeave) leaveGuard.current = null;
    };
  }, [leaveGuard, controller]);

  return (
    <EscapeLayersContext.Provider value={layers}>
      <div
        data-report-editor={reportId}
        className={`flex h-full flex-col bg-white transition-transform duration-300 dark:bg-slate-900 ${closing ? 'translate-x-full' : 'translate-x-0'}`}
      >
        {loading ? (
          <div data-editor-skeleton className="space-y-3 p-6">
            <div className="h-6 w-1/3 animate-pulse rounded bg-slate-200 dark:bg-slate-700" />
            {[0, 1, 2, 3].map((i) => (
              <div key={i} className="h-16 animate-pulse rounded bg-slate-100 dark:bg-slate-800" />
            ))}
          </div>
        ) : (
          // Beside an open validation sheet, not under it.
          <div className={`flex min-h-0 flex-1 flex-col ${resultsOpen ? 'pr-96' : ''}`}>
            <EditorHeader report={report} controller={controller} onClose={close} />
            <EditorToolbar editor={editor} controller={controller} onClose={close} />
            <EditorBanner controller={controller} />
            <EditorBody editor={editor} controller={controller} onTypedInput={typed.noteInput} />
            <EditorFooter controller={controller} />
          </div>
        )}
        <ResultsSheet controller={controller} reportId={reportId} />
      </div>
    </EscapeLayersContext.Provider>
  );
}

function EditorBanner({ controller }: { controller: ReportEditorController }) {
  const banner = useStore(controller.store, (s) => s.banner);
  const loaded = useStore(controller.store, (s) => s.loaded);
  const notice = useStore(controller.store, (s) => problemNotice(s.problem));
  if (!banner && !notice && loaded) return null;
  return (
    <div role="alert" data-editor-banner className="mx-6 mt-2 flex flex-col gap-1 rounded border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-800">
      {(banner || !loaded) && (
        <div className="flex items-center gap-3">
          <span>{banner ?? 'Failed to load report data'}</span>
          {!loaded && (
            <button type="button" data-retry-load onClick={() => void controller.retry()} className="rounded border border-red-400 px-2 py-0.5 text-xs">
              Retry
            </button>
          )}
        </div>
      )}
      {notice && <span data-editor-notice>{notice}</span>}
    </div>
  );
}

function EditorFooter({ controller }: { controller: ReportEditorController }) {
  const words = useStore(controller.store, (s) => s.words);
  const current = useStore(controller.store, (s) => s.currentVersion);
  return (
    <footer className="flex justify-between border-t border-slate-200 px-6 py-2 text-xs text-slate-500 dark:border-slate-700">
      <span data-word-count>{words} words</span>
      {current !== null && <span data-current-version>Version {current}</span>}
    </footer>
  );
}
