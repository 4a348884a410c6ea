// The editor's right-hand sheets (versions, validation results): slid in from the edge, a title
// with a close button over the content, slid out again while `closing`.
import type { MouseEvent, ReactNode } from 'react';
import { X } from 'lucide-react';

export function SidePanel({
  marker,
  width,
  title,
  closing,
  onClose,
  onClick,
  children,
}: {
  /** The data attribute the sheet is found by. */
  marker: `data-${string}`;
  width: 'w-80' | 'w-96';
  title: string;
  closing: boolean;
  onClose(): void;
  onClick?(e: MouseEvent): void;
  children: ReactNode;
}) {
  return (
    <aside
      {...{ [marker]: true }}
      onClick={onClick}
      className={`fixed right-0 top-0 z-40 h-full ${width} overflow-auto border-l border-slate-200 bg-white p-4 shadow-xl transition-transform duration-300 dark:border-slate-700 dark:bg-slate-900 ${closing ? 'translate-x-full' : ''}`}
    >
      <div className="mb-3 flex items-center justify-between">
        <h3 className="font-semibold">{title}</h3>
        <button type="button" title="Close" onClick={onClose}>
          <X size={16} />
        </button>
      </div>
      {children}
    </aside>
  );
}
