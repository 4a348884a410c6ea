// The report editor's toolbar: marks, Regenerate, Validate and Results, Copy, the saves (or Edit
// and Back while a version is viewed), Versions and close.
import { useEffect, useRef, useState } from 'react';
import { Editor } from 'slate';
import { Bold, Check, Copy, Italic, X } from 'lucide-react';
import { useStore } from 'zustand';
import { useToastMessage } from '../../core/components';
import { showsUnsaved, type ReportEditorController } from './editorController';
import { RegenerateControl } from './RegenerateControl';
import { ResultsButton } from './ResultsControl';
import { VersionsControl } from './VersionsControl';

const COPIED_MS = 2000;

function CopyButton({ controller }: { controller: ReportEditorController }) {
  const { message } = useToastMessage();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(controller.shownText());
      setCopied(true);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      message('Failed to copy report to clipboard', { kind: 'error', title: 'Error' });
    }
  };
  return (
    <button type="button" onClick={() => void copy()} className="flex items-center gap-1 rounded border border-slate-300 px-3 py-1 dark:border-slate-600">
      {copied ? <Check size={14} /> : <Copy size={14} />}
      {copied ? 'Copied!' : 'Copy'}
    </button>
  );
}

const toggleMark = (editor: Editor, mark: 'bold' | 'italic') => {
  const marks = Editor.marks(editor);
  if (marks?.[mark]) Editor.removeMark(editor, mark);
  else Editor.addMark(editor, mark, true);
};

export function EditorToolbar({ editor, controller, onClose }: { editor: Editor; controller: ReportEditorController; onClose: () => void }) {
  const store = controller.store;
  const viewing = useStore(store, (s) => s.viewedVersionId !== null);
  const loaded = useStore(store, (s) => s.loaded);
  const saving = useStore(store, (s) => s.saving);
  const validating = useStore(store, (s) => s.validating);
  const busy = useStore(store, (s) => s.regenerating || s.validating);
  const unsaved = useStore(store, showsUnsaved);
  const resultsOpen = useStore(store, (s) => s.resultsOpen);
  const writeOff = saving || !loaded;
  return (
    // Above the darkened page while the results show beside it: the toolbar stays usable.
    <div data-editor-toolbar className={`${resultsOpen ? 'relative z-40 bg-white dark:bg-slate-900' : ''} flex flex-wrap items-center gap-2 border-b border-slate-200 px-6 py-2 text-sm dark:border-slate-700`}>
      <button type="button" title="Bold" onMouseDown={(e) => (e.preventDefault(), toggleMark(editor, 'bold'))} className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
        <Bold size={16} />
      </button>
      <button type="button" title="Italic" onMouseDown={(e) => (e.preventDefault(), toggleMark(editor, 'italic'))} className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
        <Italic size={16} />
      </button>
      <RegenerateControl controller={controller} />
      <button
        type="button"
        disabled={busy || viewing || !loaded}
        onClick={() => void controller.runValidation(true, false)}
        className="rounded border border-slate-300 px-3 py-1 disabled:opacity-50 dark:border-slate-600"
      >
        {validating ? 'Validating...' : 'Validate'}
      </button>
      <ResultsButton controller={controller} />
      <CopyButton controller={controller} />
      {viewing ? (
        <>
          <button type="button" disabled={writeOff} onClick={() => void controller.editFromVersion()} className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50">
            Edit
          </button>
          <button type="button" disabled={saving} onClick={() => void controller.backToCurrent()} className="rounded border border-slate-300 px-3 py-1 dark:border-slate-600">
            Back
          </button>
        </>
      ) : (
        <>
          <button
            type="button"
            disabled={writeOff}
            onClick={() => void controller.save()}
            className={`rounded px-3 py-1 text-white disabled:opacity-50 ${unsaved ? 'bg-amber-500' : 'bg-blue-600'}`}
          >
            {saving ? 'Saving...' : 'Save'}
          </button>
          <button type="button" disabled={writeOff} onClick={() => void controller.saveNew()} className="rounded border border-blue-600 px-3 py-1 text-blue-700 disabled:opacity-50 dark:text-blue-300">
            {saving ? 'Saving...' : 'Save New'}
          </button>
        </>
      )}
      <VersionsControl controller={controller} />
      <button type="button" title="Close" onClick={onClose} className="ml-auto rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
        <X size={18} />
      </button>
    </div>
  );
}
