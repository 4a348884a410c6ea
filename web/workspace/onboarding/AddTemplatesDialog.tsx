// Own report formats sent to be learnt: files dropped or picked, or a sample pasted.
import { useEffect, useRef, useState } from 'react';
import { X } from 'lucide-react';
import { loadTemplateSubmissionService } from '../../core/services';
import { errorText } from '../../core/lib';
import { addFiles, formatFileSize } from './journeyState';

const ACCEPT =
  '.doc,.docx,.pdf,.txt,application/pdf,application/msword,application/vnd.openxmlformats-officedocument.wordprocessingml.document,text/plain';
const PASTE_PLACEHOLDER = 'Paste a sample report here…\n\nCLINICAL INDICATION\nTECHNIQUE\nFINDINGS\nIMPRESSION';

export function AddTemplatesDialog({ onClose, onDone }: { onClose(): void; onDone(): void }) {
  const [tab, setTab] = useState<'upload' | 'paste'>('upload');
  const [files, setFiles] = useState<File[]>([]);
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  // While the templates are being added the dialog stays: its answer decides whether the
  // journey moves on, and a failure must be shown where the user is.
  const busyRef = useRef(false);
  busyRef.current = busy;
  const close = () => {
    if (!busyRef.current) onClose();
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const take = (list: FileList | null) => {
    if (list && list.length > 0) setFiles((current) => addFiles(current, Array.from(list)));
  };
  const canAdd = !busy && (tab === 'upload' ? files.length > 0 : text.trim() !== '');

  async function add() {
    if (!canAdd) return;
    setBusy(true);
    setError(null);
    try {
      const service = await loadTemplateSubmissionService();
      if (tab === 'upload') await service.uploadFiles(files);
      else await service.pasteText(text.trim());
    } catch (err) {
      setBusy(false);
      setError(errorText(err, "Couldn't save your templates. Please try again."));
      return;
    }
    setBusy(false);
    onDone();
  }

  return (
    <div className="atm-overlay fixed inset-0 z-[200] flex items-center justify-center bg-black/60" onClick={(e) => e.target === e.currentTarget && close()} data-testid="add-templates-overlay">
      <div className="atm w-[min(560px,92vw)] rounded-2xl border border-white/10 bg-[#12131c] p-6 text-left" role="dialog" aria-modal="true" aria-labelledby="atm-title">
        <div className="flex items-start justify-between">
          <h2 id="atm-title" className="text-xl font-semibold">
            Add your templates
          </h2>
          <button type="button" aria-label="Close" title="Close" onClick={close} disabled={busy} className="text-white/60 disabled:opacity-40">
            <X className="h-5 w-5" />
          </button>
        </div>
        <p className="mt-1 text-sm text-white/60">Bring your own report formats — we'll learn the structure automatically and match your style.</p>
        <div className="mt-4 flex gap-2" role="tablist">
          {(
            [
              ['upload', 'Upload files'],
              ['paste', 'Paste text'],
            ] as const
          ).map(([id, label]) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} className={`rounded-lg px-3 py-1.5 text-sm ${tab === id ? 'bg-white/10 text-white' : 'text-white/60'}`} onClick={() => setTab(id)}>
              {label}
            </button>
          ))}
        </div>
        {tab === 'upload' ? (
          <div className="mt-4">
            <div
              data-testid="drop-zone"
              className="rounded-xl border border-dashed border-white/20 p-6 text-center text-sm"
              onDragOver={(e) => e.preventDefault()}
              onDrop={(e) => {
                e.preventDefault();
                take(e.dataTransfer.files);
              }}
            >
              Drag & drop, or{' '}
              <button type="button" className="j-textlink" onClick={() => picker.current?.click()}>
                browse
              </button>
              <div className="mt-1 text-xs text-white/40">.docx · .pdf · .txt</div>
              <input
                ref={picker}
                type="file"
                multiple
                accept={ACCEPT}
                hidden
                onChange={(e) => {
                  take(e.target.files);
                  e.target.value = '';
                }}
              />
            </div>
            {files.length > 0 && (
              <ul className="mt-3 space-y-1" data-testid="file-list">
                {files.map((f, i) => (
                  <li key={`${f.name}:${f.size}`} className="flex items-center justify-between rounded-lg bg-white/5 px-3 py-1.5 text-sm">
                    <span>{f.name}</span>
                    <span className="flex items-center gap-3 text-white/50">
                      {formatFileSize(f.size)}
                      <button type="button" aria-label="Remove" title="Remove" onClick={() => setFiles((l) => l.filter((_, j) => j !== i))}>
                        <X className="h-4 w-4" />
                      </button>
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </div>
        ) : (
          <textarea className="mt-4 h-48 w-full rounded-xl border border-white/15 bg-white/5 p-3 text-sm text-white" placeholder={PASTE_PLACEHOLDER} value={text} onChange={(e) => setText(e.target.value)} aria-label="Sample report" />
        )}
        {error && (
          <p className="mt-3 text-sm text-red-400" role="alert">
            {error}
          </p>
        )}
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" className="j-btn ghost" onClick={close} disabled={busy}>
            Cancel
          </button>
          <button type="button" className="j-btn" disabled={!canAdd} onClick={() => void add()}>
            {busy ? 'Adding…' : 'Add templates'}
          </button>
        </div>
      </div>
    </div>
  );
}
