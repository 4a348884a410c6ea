import { useEffect, type ReactNode } from 'react';
import { Button } from './Button';
import { mergeClassNames } from '../lib/mergeClassNames';

export type ConfirmVariant = 'destructive' | 'warning' | 'default';

const svg = (children: ReactNode) => (
  <svg
    width="24"
    height="24"
    viewBox="0 0 24 24"
    fill="none"
    stroke="currentColor"
    strokeWidth={2}
    strokeLinecap="round"
    strokeLinejoin="round"
    aria-hidden="true"
  >
    {children}
  </svg>
);

const VARIANTS: Record<ConfirmVariant, { icon: ReactNode; circle: string; button: 'destructive' | 'default' }> = {
  destructive: {
    icon: svg(
      <>
        <path d="M3 6h18" />
        <path d="M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2" />
        <path d="M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6" />
        <path d="M10 11v6M14 11v6" />
      </>,
    ),
    circle: 'bg-red-50 text-red-500',
    button: 'destructive',
  },
  warning: {
    icon: svg(
      <>
        <path d="M10.29 3.86 1.82 18a2 2 0 0 0 1.71 3h16.94a2 2 0 0 0 1.71-3L13.71 3.86a2 2 0 0 0-3.42 0z" />
        <path d="M12 9v4M12 17h.01" />
      </>,
    ),
    circle: 'bg-orange-50 text-orange-500',
    button: 'default',
  },
  default: {
    icon: svg(
      <>
        <circle cx="12" cy="12" r="10" />
        <path d="M9.09 9a3 3 0 0 1 5.83 1c0 2-3 3-3 3M12 17h.01" />
      </>,
    ),
    circle: 'bg-blue-50 text-blue-500',
    button: 'default',
  },
};

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmText: string;
  cancelText: string;
  variant: ConfirmVariant;
  onConfirm(): void;
  onCancel(): void;
}

export function ConfirmDialog({ title, message, confirmText, cancelText, variant, onConfirm, onCancel }: ConfirmDialogProps) {
  const look = VARIANTS[variant] ?? VARIANTS.default;
  // Escape answers the question "no" and goes no further: what lies under the dialog stays.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      onCancel();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onCancel]);
  return (
    <div className="fixed inset-0 z-[200] flex items-center justify-center" role="dialog" aria-modal="true" aria-label={title}>
      <div className="absolute inset-0 bg-black/20 backdrop-blur-sm" data-testid="confirm-backdrop" onClick={onCancel} />
      <div className="relative mx-4 w-full max-w-sm rounded-xl bg-white p-6 shadow-xl dark:bg-surface-800">
        <div className={mergeClassNames('mb-4 flex h-12 w-12 items-center justify-center rounded-full', look.circle)}>{look.icon}</div>
        <h2 className="text-lg font-semibold text-gray-900 dark:text-gray-100">{title}</h2>
        <p className="mt-2 text-sm leading-relaxed text-gray-600 dark:text-gray-400">{message}</p>
        <div className="mt-6 flex gap-3">
          <Button variant="outline" className="h-10 flex-1" onClick={onCancel}>
            {cancelText}
          </Button>
          <Button variant={look.button} className="h-10 flex-1" onClick={onConfirm}>
            {confirmText}
          </Button>
        </div>
      </div>
    </div>
  );
}
