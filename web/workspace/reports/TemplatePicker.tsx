// The "Template:" line of the report editor: the current template's name and the picker that
// switches the report to another one.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { canWrite, type ReportEditorController } from './editorController';
import { useEscapeLayer } from './escapeLayers';

export function TemplatePicker({ controller }: { controller: ReportEditorController }) {
  const store = controller.store;
  const choices = useStore(store, (s) => s.choices);
  const templateId = useStore(store, (s) => s.templateId);
  // A viewed version is never the text a switch rebuilds from.
  const enabled = useStore(store, canWrite);
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const box = useRef<HTMLDivElement | null>(null);

  const close = () => {
    setOpen(false);
    setSearch('');
  };
  useEscapeLayer(open, close);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const name = choices === null ? null : (choices.find((c) => c.id === templateId)?.name ?? 'Unknown');
  const shown = (choices ?? []).filter((c) => c.name.toLowerCase().includes(search.toLowerCase()));
  return (
    <div className="relative mt-1 text-sm" ref={box}>
      <span className="text-slate-500">Template: </span>
      {name === null ? (
        <span className="inline-block h-3 w-24 animate-pulse rounded bg-slate-200 align-middle dark:bg-slate-700" />
      ) : (
        <button
          type="button"
          data-template-name
          disabled={!enabled || (choices ?? []).length === 0}
          onClick={() => (open ? close() : setOpen(true))}
          className="font-medium text-blue-700 hover:underline disabled:opacity-60 dark:text-blue-300"
        >
          {name}
        </button>
      )}
      {open && (
        <div data-template-picker className="absolute left-16 top-6 z-30 w-80 rounded border border-slate-200 bg-white p-2 shadow-lg dark:border-slate-700 dark:bg-slate-800">
          <input
            autoFocus
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder="Search templates..."
            className="mb-2 w-full rounded border border-slate-300 px-2 py-1 text-sm dark:border-slate-600 dark:bg-slate-900"
          />
          <div className="max-h-64 overflow-auto">
            {shown.length === 0 ? (
              <div className="p-2 text-sm text-slate-500">No templates found</div>
            ) : (
              shown.map((c) => (
                <button
                  key={c.id}
                  type="button"
                  data-template-choice={c.id}
                  onClick={() => {
                    close();
                    void controller.switchTemplate(c);
                  }}
                  className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-slate-100 dark:hover:bg-slate-700"
                >
                  {c.name}
                  {c.id === templateId ? ' (current)' : ''}
                  {c.modality ? <span className="text-slate-500"> ({c.modality})</span> : null}
                </button>
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}
