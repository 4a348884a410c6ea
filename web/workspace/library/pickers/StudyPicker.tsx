// One study chosen from a given list, searched by name, modality or label.
import { useEffect, useRef, useState } from 'react';
import { ChevronDown, X } from 'lucide-react';
import { mergeClassNames } from '../../../core/components';
import type { Study } from '../services';
import { usePopover } from './usePopover';

export const studyLabel = (s: Study) => `${s.modality} ${s.study_name}`;

export function filterStudies(studies: readonly Study[], search: string): Study[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...studies];
  return studies.filter((s) => [s.study_name, s.modality, studyLabel(s)].some((f) => f.toLowerCase().includes(q)));
}

export interface StudyPickerProps {
  studies: readonly Study[];
  selectedStudyFk: number | null;
  onChange(id: number | null): void;
  disabled?: boolean;
  placeholder?: string;
}

export function StudyPicker({ studies, selectedStudyFk, onChange, disabled = false, placeholder = 'Search and select a study...' }: StudyPickerProps) {
  const [search, setSearch] = useState('');
  const { open, setOpen, root } = usePopover(() => setSearch(''));
  const input = useRef<HTMLInputElement>(null);
  const selected = studies.find((s) => s.id === selectedStudyFk) ?? null;
  const shown = filterStudies(studies, search);
  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);

  return (
    <div ref={root} className="relative" data-picker="study">
      <button
        type="button"
        disabled={disabled}
        onClick={() => setOpen(!open)}
        className="flex h-10 w-full items-center justify-between rounded-md border border-gray-200 bg-white px-3 text-left text-sm disabled:cursor-not-allowed disabled:opacity-50 dark:border-gray-700 dark:bg-gray-800/50"
      >
        <span className={mergeClassNames('truncate', !selected && 'text-gray-500')}>{selected ? studyLabel(selected) : placeholder}</span>
        <span className="flex items-center gap-1">
          {selected && !disabled && (
            <span
              role="button"
              aria-label="Clear study"
              className="rounded p-0.5 hover:bg-gray-100 dark:hover:bg-gray-700"
              onClick={(e) => {
                e.stopPropagation();
                onChange(null);
              }}
            >
              <X className="h-4 w-4" />
            </span>
          )}
          <ChevronDown className="h-4 w-4 text-gray-400" />
        </span>
      </button>
      {open && (
        <div className="absolute z-50 mt-1 w-full rounded-md border border-gray-200 bg-white shadow-lg dark:border-gray-700 dark:bg-gray-900">
          <input
            ref={input}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            onClick={(e) => e.stopPropagation()}
            placeholder="Search by name or modality..."
            className="w-full border-b border-gray-200 bg-transparent px-3 py-2 text-sm outline-none dark:border-gray-700"
          />
          <ul role="listbox" className="max-h-60 overflow-y-auto py-1">
            {shown.length === 0 ? (
              <li className="px-3 py-2 text-sm text-gray-500">{search ? 'No studies match your search' : 'No studies available'}</li>
            ) : (
              shown.map((s) => (
                <li key={s.id}>
                  <button
                    type="button"
                    role="option"
                    aria-selected={s.id === selectedStudyFk}
                    onClick={() => {
                      onChange(s.id);
                      setOpen(false);
                      setSearch('');
                    }}
                    className={mergeClassNames(
                      'w-full px-3 py-2 text-left text-sm hover:bg-gray-100 dark:hover:bg-gray-800',
                      s.id === selectedStudyFk && 'bg-primary-50 dark:bg-primary-900/30',
                    )}
                  >
                    {studyLabel(s)}
                  </button>
                </li>
              ))
            )}
          </ul>
        </div>
      )}
    </div>
  );
}
