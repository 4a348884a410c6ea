// The question asked before a macro is deactivated, from the list and from its own page.
import type { useDialog } from '../../../core/components';

type ShowConfirm = ReturnType<typeof useDialog>['showConfirm'];

export const confirmMacroDelete = (showConfirm: ShowConfirm, pathology: string): Promise<boolean> =>
  showConfirm({
    title: 'Delete Macro',
    message: `Are you sure you want to delete "${pathology}"? This will hide it from the active macros list.`,
    confirmText: 'Delete',
    cancelText: 'Cancel',
    variant: 'warning',
  });
