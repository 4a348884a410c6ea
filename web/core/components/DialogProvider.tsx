// Yes-or-no confirmations, one at a time. A newer request replaces the shown one, and the
// replaced request is answered "no" so that its caller does not wait for ever.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import { ConfirmDialog, type ConfirmVariant } from './ConfirmDialog';

export interface ConfirmOptions {
  title?: string;
  message?: string;
  confirmText?: string;
  cancelText?: string;
  variant?: ConfirmVariant;
}

interface Shown extends Required<Omit<ConfirmOptions, 'message'>> {
  message: string;
  id: number;
}

export interface DialogApi {
  showConfirm(options: ConfirmOptions): Promise<boolean>;
}

const DialogContext = createContext<DialogApi | null>(null);

export function DialogProvider({ children }: { children: ReactNode }) {
  const [shown, setShown] = useState<Shown | null>(null);
  const pending = useRef<{ id: number; resolve: (answer: boolean) => void } | null>(null);
  const nextId = useRef(1);

  const answer = useCallback((id: number, value: boolean) => {
    if (pending.current?.id !== id) return;
    const { resolve } = pending.current;
    pending.current = null;
    setShown(null);
    resolve(value);
  }, []);

  const showConfirm = useCallback((options: ConfirmOptions) => {
    pending.current?.resolve(false);
    const id = nextId.current++;
    return new Promise<boolean>((resolve) => {
      pending.current = { id, resolve };
      setShown({
        id,
        title: options.title ?? '',
        message: options.message ?? '',
        confirmText: options.confirmText ?? 'Confirm',
        cancelText: options.cancelText ?? 'Cancel',
        variant: options.variant ?? 'default',
      });
    });
  }, []);

  const api = useMemo(() => ({ showConfirm }), [showConfirm]);

  return (
    <DialogContext.Provider value={api}>
      {children}
      {shown && (
        <ConfirmDialog
          key={shown.id}
          title={shown.title}
          message={shown.message}
          confirmText={shown.confirmText}
          cancelText={shown.cancelText}
          variant={shown.variant}
          onConfirm={() => answer(shown.id, true)}
          onCancel={() => answer(shown.id, false)}
        />
      )}
    </DialogContext.Provider>
  );
}

export function useDialog(): DialogApi {
  const ctx = useContext(DialogContext);
  if (!ctx) throw new Error('useDialog must be used within a DialogProvider');
  return ctx;
}

export function useConfirm() {
  const { showConfirm } = useDialog();
  return useMemo(
    () => ({
      confirm: (message: string, title = 'Confirm') =>
        showConfirm({ title, message, variant: 'default', confirmText: 'Confirm', cancelText: 'Cancel' }),
      confirmDeleteReport: (message = 'This will permanently delete the report and all versions.') =>
        showConfirm({ title: 'Delete report?', message, variant: 'destructive', confirmText: 'Delete', cancelText: 'Cancel' }),
      confirmDeleteTemplate: (message = 'This will permanently delete the template.') =>
        showConfirm({ title: 'Delete template?', message, variant: 'destructive', confirmText: 'Delete', cancelText: 'Cancel' }),
    }),
    [showConfirm],
  );
}
