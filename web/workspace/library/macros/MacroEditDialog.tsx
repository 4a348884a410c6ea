// A modal form for one macro (or a new one). It leaves the referring physician alone: its body
// has no physician key, and the back-end keeps the stored link.
import { useEffect, useState, type FormEvent } from 'react';
import { X } from 'lucide-react';
import { Button, Input, Textarea, mergeClassNames, useNotification } from '../../../core/components';
import { errorText } from '../../../core/lib';
import { FormField } from '../FormField';
import { StudyMultiPicker } from '../pickers/StudyMultiPicker';
import { macroInput, type Macro } from '../services';
import { useMacrosStore } from '../stores';

export interface MacroEditDialogProps {
  macro?: Macro | null;
  isOpen: boolean;
  onClose(): void;
  onSave(): void;
}

interface Errors {
  pathology?: string;
  standard_description?: string;
}

export function macroFormErrors(form: { pathology: string; standard_description: string }): Errors {
  const errors: Errors = {};
  if (!form.pathology.trim()) errors.pathology = 'Pathology is required';
  if (!form.standard_description.trim()) errors.standard_description = 'Standard description is required';
  return errors;
}

export function MacroEditDialog({ macro, isOpen, onClose, onSave }: MacroEditDialogProps) {
  const { showSuccess, showError } = useNotification();
  const createMacro = useMacrosStore((s) => s.createMacro);
  const updateMacro = useMacrosStore((s) => s.updateMacro);
  const [form, setForm] = useState({ pathology: '', standard_description: '', study_ids: [] as number[] });
  const [errors, setErrors] = useState<Errors>({});
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!isOpen) return;
    setForm(
      macro
        ? { pathology: macro.pathology, standard_description: macro.standard_description, study_ids: macro.studies.map((s) => s.id) }
        : { pathology: '', standard_description: '', study_ids: [] },
    );
    setErrors({});
  }, [isOpen, macro]);

  if (!isOpen) return null;

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    const found = macroFormErrors(form);
    setErrors(found);
    if (Object.keys(found).length) return;
    setSaving(true);
    try {
      const input = macroInput(form, { withPhysician: false });
      if (macro) await updateMacro(macro.id, input);
      else await createMacro(input);
      showSuccess(macro ? 'Macro updated successfully' : 'Macro created successfully');
      onSave();
      onClose();
    } catch (err) {
      console.error('Failed to save macro:', err);
      showError(errorText(err, macro ? 'Failed to update macro' : 'Failed to create macro'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center p-4" data-testid="macro-edit-dialog">
      <div className="absolute inset-0 bg-black/40 backdrop-blur-sm" onClick={() => !saving && onClose()} />
      <form onSubmit={submit} className="relative w-full max-w-xl space-y-4 rounded-lg bg-white p-6 shadow-xl dark:bg-gray-900">
        <div className="flex items-center justify-between">
          <h2 className="text-lg font-semibold">{macro ? 'Edit Macro' : 'Create New Macro'}</h2>
          <button type="button" aria-label="Close" disabled={saving} onClick={onClose} className="rounded p-1 hover:bg-gray-100 dark:hover:bg-gray-800">
            <X className="h-5 w-5" />
          </button>
        </div>
        <FormField label="Pathology" required error={errors.pathology}>
          <Input
            value={form.pathology}
            onChange={(e) => setForm({ ...form, pathology: e.target.value })}
            placeholder="Enter pathology name"
            className={mergeClassNames(errors.pathology && 'border-red-500')}
          />
        </FormField>
        <FormField label="Standard Description" required error={errors.standard_description}>
          <Textarea
            rows={6}
            value={form.standard_description}
            onChange={(e) => setForm({ ...form, standard_description: e.target.value })}
            placeholder="Enter standard description text"
            className={mergeClassNames(errors.standard_description && 'border-red-500')}
          />
        </FormField>
        <div className="space-y-1.5">
          <span className="text-sm font-medium">Associated Studies</span>
          <StudyMultiPicker selectedStudyIds={form.study_ids} onChange={(study_ids) => setForm({ ...form, study_ids })} />
          <p className="text-xs text-gray-500">Select studies to associate with this macro (optional)</p>
        </div>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="outline" disabled={saving} onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={saving}>
            {saving ? 'Saving...' : macro ? 'Update' : 'Create'}
          </Button>
        </div>
      </form>
    </div>
  );
}
