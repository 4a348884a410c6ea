// One item chosen from a list behind a button: a search box over the list, a clear button once
// something is chosen. The study and physician pickers are this with their own texts.
import { useEffect, useRef, useState } from 'react';
import { ChevronDown, X } from 'lucide-react';
import { mergeClassNames } from '../../../core/components';
import { usePopover } from './usePopover';

/** What sets one picker apart: its name, how an item reads and is searched, and its texts. */
export interface PickerKind<T> {
  kind: string;
  labelOf(item: T): string;
  /** The texts a search looks in. */
  searchFields(item: T): string[];
  texts: { clear: string; search: string; noMatch: string; none: string };
}

/** The items with a field holding the trimmed search, case aside; all of them for none. */
export function matchingItems<T>(items: readonly T[], search: string, searchFields: (item: T) => string[]): readonly T[] {
  const q = search.trim().toLowerCase();
  return q ? items.filter((item) => searchFields(item).some((f) => f.toLowerCase().includes(q))) : items;
}

export interface SinglePickerProps<T extends { id: number }> {
  of: PickerKind<T>;
  items: readonly T[];
  selectedId: number | null;
  onChange(id: number | null): void;
  disabled: boolean;
  /** What the button says when nothing is chosen (or while the list loads). */
  placeholder: string;
}

export function SinglePicker<T extends { id: number }>({ of, items, selectedId, onChange, disabled, placeholder }: SinglePickerProps<T>) {
  const { kind, labelOf, searchFields, texts } = of;
  const [search, setSearch] = useState('');
  const { open, setOpen, root } = usePopover(() => setSearch(''));
  const input = useRef<HTMLInputElement>(null);
  const selected = items.find((item) => item.id === selectedId) ?? null;
  const shown = matchingItems(items, search, searchFields);
  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);

  return (
    <div ref={root} className="relative" data-picker={kind}>
      <button
        type="button"
        disabled={disabled}
        onClick={() => setOpen(!open)}
        className="flex h-10 w-full items-center justify-between rounded-md border border-gray-200 bg-white px-3 text-left text-sm disabled:cursor-not-allowed disabled:opacity-50 dark:border-gray-700 dark:bg-gray-800/50"
      >
        <span className={mergeClassNames('truncate', !selected && 'text-gray-500')}>{selected ? labelOf(selected) : placeholder}</span>
        <span className="flex items-center gap-1">
          {selected && !disabled && (
            <span
              role="button"
              aria-label={texts.clear}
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
            placeholder={texts.search}
            className="w-full border-b border-gray-200 bg-transparent px-3 py-2 text-sm outline-none dark:border-gray-700"
          />
          <ul role="listbox" className="max-h-60 overflow-y-auto py-1">
            {shown.length === 0 ? (
              <li className="px-3 py-2 text-sm text-gray-500">{search ? texts.noMatch : texts.none}</li>
            ) : (
              shown.map((item) => (
                <li key={item.id}>
                  <button
                    type="button"
                    role="option"
                    aria-selected={item.id === selectedId}
                    onClick={() => {
                      onChange(item.id);
                      setOpen(false);
                      setSearch('');
                    }}
                    className={mergeClassNames(
                      'w-full px-3 py-2 text-left text-sm hover:bg-gray-100 dark:hover:bg-gray-800',
                      item.id === selectedId && 'bg-primary-50 dark:bg-primary-900/30',
                    )}
                  >
                    {labelOf(item)}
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
