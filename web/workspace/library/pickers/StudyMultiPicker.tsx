// Several studies, chosen from the catalogue grouped by modality.
import { useEffect, useState } from 'react';
import { ChevronDown, X } from 'lucide-react';
import { studyService, type Study } from '../services';
import { groupStudies } from './studyGroups';
import { usePopover } from './usePopover';

export interface StudyMultiPickerProps {
  selectedStudyIds: number[];
  onChange(ids: number[]): void;
  disabled?: boolean;
}

export function StudyMultiPicker({ selectedStudyIds, onChange, disabled = false }: StudyMultiPickerProps) {
  const [studies, setStudies] = useState<Study[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState('');
  const { open, setOpen, root } = usePopover();

  useEffect(() => {
    let gone = false;
    studyService
      .getStudies()
      .then((list) => !gone && setStudies(list))
      .catch((err) => console.error('Failed to fetch studies:', err))
      .finally(() => !gone && setLoading(false));
    return () => {
      gone = true;
    };
  }, []);

  const chosen = selectedStudyIds.map((id) => studies.find((s) => s.id === id)).filter((s): s is Study => !!s);
  const toggle = (id: number) =>
    onChange(selectedStudyIds.includes(id) ? selectedStudyIds.filter((x) => x !== id) : [...selectedStudyIds, id]);
  const groups = groupStudies(studies, search);

  return (
    <div ref={root} className="relative" data-picker="studies">
      <div
        role="button"
        tabIndex={disabled ? -1 : 0}
        aria-disabled={disabled}
        onClick={() => !disabled && setOpen(!open)}
        className="flex min-h-10 w-full flex-wrap items-center gap-1 rounded-md border border-gray-200 bg-white px-2 py-1.5 text-sm aria-disabled:cursor-not-allowed aria-disabled:opacity-50 dark:border-gray-700 dark:bg-gray-800/50"
      >
        {chosen.length === 0 ? (
          <span className="px-1 text-gray-500">Select studies...</span>
        ) : (
          chosen.map((s) => (
            <span key={s.id} className="inline-flex items-center gap-1 rounded bg-primary-50 px-2 py-0.5 text-xs text-primary-700 dark:bg-primary-900/30 dark:text-primary-300">
              {`${s.study_name} (${s.modality})`}
              {!disabled && (
                <button
                  type="button"
                  aria-label={`Remove ${s.study_name}`}
                  onClick={(e) => {
                    e.stopPropagation();
                    toggle(s.id);
                  }}
                >
                  <X className="h-3 w-3" />
                </button>
              )}
            </span>
          ))
        )}
        <ChevronDown className="ml-auto h-4 w-4 text-gray-400" />
      </div>
      {open && (
        <div className="absolute z-50 mt-1 w-full rounded-md border border-gray-200 bg-white shadow-lg dark:border-gray-700 dark:bg-gray-900">
          <input
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            onClick={(e) => e.stopPropagation()}
            placeholder="Search studies..."
            className="w-full border-b border-gray-200 bg-transparent px-3 py-2 text-sm outline-none dark:border-gray-700"
          />
          <div className="max-h-64 overflow-y-auto py-1">
            {loading ? (
              <p className="px-3 py-2 text-sm text-gray-500">Loading studies...</p>
            ) : groups.length === 0 ? (
              // A search matching only studies outside the five groups shows nothing, as documented.
              studies.some((s) => !search.trim() || `${s.study_name} ${s.modality}`.toLowerCase().includes(search.trim().toLowerCase())) && search.trim() ? null : (
                <p className="px-3 py-2 text-sm text-gray-500">{search.trim() ? 'No studies found' : 'No studies available'}</p>
              )
            ) : (
              groups.map((g) => (
                <div key={g.modality}>
                  <p className="px-3 pb-1 pt-2 text-xs font-semibold text-gray-500">{g.modality}</p>
                  {g.studies.map((s) => (
                    <label key={s.id} className="flex cursor-pointer items-center gap-2 px-3 py-1.5 text-sm hover:bg-gray-100 dark:hover:bg-gray-800">
                      <input type="checkbox" checked={selectedStudyIds.includes(s.id)} onChange={() => toggle(s.id)} />
                      {s.study_name}
                    </label>
                  ))}
                </div>
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}
