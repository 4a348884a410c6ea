// The "Versions (n)" button and the version history sheet: view, restore, the current entry.
import { useState } from 'react';
import { History } from 'lucide-react';
import { useStore } from 'zustand';
import { formatDateTime } from '../../core/lib';
import type { ReportEditorController } from './editorController';
import { useEscapeLayer } from './escapeLayers';
import { SidePanel } from './SidePanel';

const SLIDE_MS = 300;

export function VersionsControl({ controller }: { controller: ReportEditorController }) {
  const store = controller.store;
  const versions = useStore(store, (s) => s.versions);
  const total = useStore(store, (s) => s.versionTotal);
  const current = useStore(store, (s) => s.currentVersion);
  const viewedId = useStore(store, (s) => s.viewedVersionId);
  const saving = useStore(store, (s) => s.saving);
  const loaded = useStore(store, (s) => s.loaded);
  const [open, setOpen] = useState(false);
  const [closing, setClosing] = useState(false);

  const close = () => {
    setClosing(true);
    setTimeout(() => {
      setOpen(false);
      setClosing(false);
    }, SLIDE_MS);
  };
  useEscapeLayer(open && !closing, close);

  return (
    <>
      <button type="button" onClick={() => (open ? close() : setOpen(true))} className="flex items-center gap-1 rounded border border-slate-300 px-3 py-1 dark:border-slate-600">
        <History size={14} />
        Versions ({total})
      </button>
      {open && (
        <SidePanel marker="data-versions-panel" width="w-80" title="Version History" closing={closing} onClose={close}>
          {versions.map((v) => {
            const isCurrent = v.version_number === current;
            const isViewed = v.version_id === viewedId;
            const off = saving || !loaded;
            return (
              <div key={v.version_id} data-version={v.version_number} className="mb-2 rounded border border-slate-200 p-2 text-sm dark:border-slate-700">
                <div className="flex items-center gap-2">
                  <span className="font-medium">Version {v.version_number}</span>
                  {isCurrent && <span className="rounded bg-green-100 px-1.5 text-xs text-green-800">Current</span>}
                  {isViewed && <span className="rounded bg-blue-100 px-1.5 text-xs text-blue-800">Viewing</span>}
                </div>
                <div className="text-xs text-slate-500">
                  {v.created_at ? formatDateTime(v.created_at) : 'N/A'} · {v.word_count} words
                </div>
                <div className="mt-1 flex gap-2">
                  {isCurrent && viewedId === null ? (
                    <span className="text-xs text-slate-500">Editing</span>
                  ) : isCurrent ? (
                    <button type="button" disabled={off} onClick={() => void controller.viewVersion(v.version_id)} className="text-xs text-blue-600 disabled:opacity-50">
                      View
                    </button>
                  ) : (
                    <>
                      <button type="button" disabled={off || isViewed} onClick={() => void controller.viewVersion(v.version_id)} className="text-xs text-blue-600 disabled:opacity-50">
                        View
                      </button>
                      <button type="button" disabled={off} onClick={() => void controller.restore(v)} className="text-xs text-blue-600 disabled:opacity-50">
                        Restore
                      </button>
                    </>
                  )}
                </div>
              </div>
            );
          })}
        </SidePanel>
      )}
    </>
  );
}
