// The side sheet the library's lists open to create, edit or preview one item: it slides in from
// the right and, on close, out again over SHEET_SLIDE_MS while the page keeps it mounted.
import type { ReactNode } from 'react';
import { X } from 'lucide-react';
import { Button, mergeClassNames } from '../../core/components';

export const SHEET_SLIDE_MS = 300;

export function SideSheet({
  testId,
  mode,
  closing,
  onClose,
  title,
  icon,
  wide = false,
  children,
  footer,
}: {
  testId: string;
  mode?: string;
  closing: boolean;
  onClose(): void;
  title: string;
  icon?: ReactNode;
  /** max-w-3xl in place of max-w-2xl. */
  wide?: boolean;
  children: ReactNode;
  footer: ReactNode;
}) {
  return (
    <div className="fixed inset-0 z-40" data-testid={testId} data-mode={mode} data-closing={closing || undefined}>
      <div
        className={mergeClassNames('absolute inset-0 bg-black/50 transition-opacity duration-300', closing ? 'opacity-0' : 'opacity-100')}
        data-testid="sheet-backdrop"
        onClick={onClose}
      />
      <aside
        role="dialog"
        aria-label={title}
        className={mergeClassNames(
          'absolute right-0 top-0 flex h-full w-full flex-col bg-white shadow-xl transition-transform duration-300 dark:bg-gray-950',
          wide ? 'max-w-3xl' : 'max-w-2xl',
          closing ? 'translate-x-full' : 'translate-x-0',
        )}
      >
        <header className="flex items-center justify-between border-b border-gray-200 px-6 py-4 dark:border-gray-800">
          <h2 className="flex items-center gap-2 text-lg font-semibold">
            {icon}
            {title}
          </h2>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-gray-100 dark:hover:bg-gray-800">
            <X className="h-5 w-5" />
          </button>
        </header>
        <div className="flex-1 space-y-4 overflow-y-auto px-6 py-4">{children}</div>
        <footer className="flex justify-end gap-2 border-t border-gray-200 px-6 py-4 dark:border-gray-800">{footer}</footer>
      </aside>
    </div>
  );
}

/** Close in preview; otherwise Cancel and the save button, both off while saving. */
export function SheetActions({
  preview = false,
  saving,
  onClose,
  onSave,
  saveText,
  savingContent = 'Saving...',
}: {
  preview?: boolean;
  saving: boolean;
  onClose(): void;
  onSave(): void;
  saveText: string;
  savingContent?: ReactNode;
}) {
  if (preview)
    return (
      <Button variant="outline" onClick={onClose}>
        Close
      </Button>
    );
  return (
    <>
      <Button variant="outline" disabled={saving} onClick={onClose}>
        Cancel
      </Button>
      <Button disabled={saving} onClick={onSave}>
        {saving ? savingContent : saveText}
      </Button>
    </>
  );
}
