// The report editor's header: back arrow, title and date, the viewed version or "Unsaved", and
// the template line.
import { ArrowLeft } from 'lucide-react';
import { useStore } from 'zustand';
import { formatDateTime } from '../../core/lib';
import type { ArchiveRow } from './archiveRules';
import { showsUnsaved, viewedVersion, type ReportEditorController } from './editorController';
import { TemplatePicker } from './TemplatePicker';

export const editorTitle = (report: ArchiveRow) => report.title || report.study_name || report.transcript?.slice(0, 50) || 'Untitled Report';

export function EditorHeader({ report, controller, onClose }: { report: ArchiveRow; controller: ReportEditorController; onClose: () => void }) {
  const viewed = useStore(controller.store, viewedVersion);
  const unsaved = useStore(controller.store, showsUnsaved);
  return (
    <header className="border-b border-slate-200 px-6 py-3 dark:border-slate-700">
      <div className="flex items-center gap-3">
        <button type="button" title="Back" onClick={onClose} className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
          <ArrowLeft size={18} />
        </button>
        <h2 className="text-lg font-semibold" data-editor-title>
          {editorTitle(report)}
        </h2>
        <span className="text-sm text-slate-500">{formatDateTime(report.created_at)}</span>
        {viewed ? (
          <>
            <span data-viewing className="rounded bg-blue-100 px-2 py-0.5 text-xs text-blue-800">
              Viewing v{viewed.version_number ?? '?'}
            </span>
            <button type="button" onClick={() => void controller.backToCurrent()} className="text-sm text-blue-600 underline">
              Back to current
            </button>
          </>
        ) : (
          unsaved && (
            <span data-unsaved className="rounded bg-amber-100 px-2 py-0.5 text-xs text-amber-800">
              Unsaved
            </span>
          )
        )}
      </div>
      <TemplatePicker controller={controller} />
    </header>
  );
}
