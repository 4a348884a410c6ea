// One of the user's referring physicians; the full list is loaded once, when first shown.
import { useEffect, useRef, useState } from 'react';
import { ChevronDown, X } from 'lucide-react';
import { mergeClassNames } from '../../../core/components';
import { physicianService, type PhysicianSummary } from '../services';
import { usePopover } from './usePopover';

const labelOf = (p: PhysicianSummary) => (p.sub_specialty ? `${p.name} (${p.sub_specialty})` : p.name);

export interface PhysicianPickerProps {
  selectedPhysicianId: number | null;
  onChange(id: number | null): void;
  disabled?: boolean;
  placeholder?: string;
}

export function PhysicianPicker({ selectedPhysicianId, onChange, disabled = false, placeholder = 'Select a referring physician...' }: PhysicianPickerProps) {
  const [physicians, setPhysicians] = useState<PhysicianSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState('');
  const { open, setOpen, root } = usePopover(() => setSearch(''));
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let gone = false;
    physicianService
      .getAllPhysicians()
      .then((list) => !gone && setPhysicians(Array.isArray(list) ? list : []))
      .catch((err) => console.error('Failed to fetch physicians:', err))
      .finally(() => !gone && setLoading(false));
    return () => {
      gone = true;
    };
  }, []);
  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);

  const q = search.trim().toLowerCase();
  const shown = q ? physicians.filter((p) => [p.name, p.sub_specialty ?? ''].some((f) => f.toLowerCase().includes(q))) : physicians;
  const selected = physicians.find((p) => p.id === selectedPhysicianId) ?? null;

  return (
    <div ref={root} className="relative" data-picker="physician">
      <button
        type="button"
        disabled={disabled}
        onClick={() => setOpen(!open)}
        className="flex h-10 w-full items-center justify-between rounded-md border border-gray-200 bg-white px-3 text-left text-sm disabled:cursor-not-allowed disabled:opacity-50 dark:border-gray-700 dark:bg-gray-800/50"
      >
        <span className={mergeClassNames('truncate', !selected && 'text-gray-500')}>
          {loading ? 'Loading...' : selected ? labelOf(selected) : placeholder}
        </span>
        <span className="flex items-center gap-1">
          {selected && !disabled && (
            <span
              role="button"
              aria-label="Clear physician"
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
            placeholder="Search by name or specialty..."
            className="w-full border-b border-gray-200 bg-transparent px-3 py-2 text-sm outline-none dark:border-gray-700"
          />
          <ul role="listbox" className="max-h-60 overflow-y-auto py-1">
            {shown.length === 0 ? (
              <li className="px-3 py-2 text-sm text-gray-500">{search ? 'No physicians match your search' : 'No physicians available'}</li>
            ) : (
              shown.map((p) => (
                <li key={p.id}>
                  <button
                    type="button"
                    role="option"
                    aria-selected={p.id === selectedPhysicianId}
                    onClick={() => {
                      onChange(p.id);
                      setOpen(false);
                      setSearch('');
                    }}
                    className="w-full px-3 py-2 text-left text-sm hover:bg-gray-100 dark:hover:bg-gray-800"
                  >
                    {labelOf(p)}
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
