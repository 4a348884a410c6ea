// "Referring Physicians": the store's page of the user's physicians, filtered at each keystroke,
// and a side sheet to add or edit one with general and per-study notes.
import { useEffect, useState } from 'react';
import { Plus, Stethoscope, Trash2 } from 'lucide-react';
import { Badge, Button, Input, Textarea, mergeClassNames, useDialog, useNotification } from '../../../core/components';
import { errorText, formatRelativeDate } from '../../../core/lib';
import { FormField } from '../FormField';
import { CardDeleteButton, CardGrid, CardPlaceholders, EmptyList, ListHead, LoadError, NoMatches, PageFooter } from '../ListParts';
import { physicianSearchFields } from '../pickers/PhysicianPicker';
import { matchingItems } from '../pickers/SinglePicker';
import { StudyPicker } from '../pickers/StudyPicker';
import { SHEET_SLIDE_MS, SheetActions, SideSheet } from '../SideSheet';
import { physicianInput, studyService, type Physician, type PhysicianListItem, type Study, type StudyNoteRow } from '../services';
import { usePhysiciansStore } from '../stores';

const noteCount = (n: number) => `${n} study note${n === 1 ? '' : 's'}`;

interface Form {
  name: string;
  sub_specialty: string;
  general_notes: string;
  rows: StudyNoteRow[];
}
const EMPTY: Form = { name: '', sub_specialty: '', general_notes: '', rows: [] };

export function PhysiciansPage() {
  const { showSuccess, showError } = useNotification();
  const { showConfirm } = useDialog();
  const store = usePhysiciansStore();
  const [studies, setStudies] = useState<Study[]>([]);
  const [search, setSearch] = useState('');
  const [open, setOpen] = useState(false);
  const [closing, setClosing] = useState(false);
  const [editing, setEditing] = useState<Physician | null>(null);
  const [form, setForm] = useState<Form>(EMPTY);
  const [nameError, setNameError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    void usePhysiciansStore.getState().fetchPhysicians();
    studyService
      .getStudies()
      .then(setStudies)
      .catch((err) => console.error('Failed to fetch studies:', err));
  }, []);

  const searching = search.trim() !== '';
  const shown = matchingItems(store.physicians, search, physicianSearchFields);
  const total = store.pagination.total;
  const pages = Math.max(1, store.pagination.total_pages);

  const reset = () => {
    setOpen(false);
    setClosing(false);
    setEditing(null);
    setForm(EMPTY);
    setNameError(null);
  };
  const close = () => {
    if (!open || closing) return;
    setClosing(true);
    setTimeout(reset, SHEET_SLIDE_MS);
  };
  const openNew = () => {
    reset();
    setOpen(true);
  };
  const openEdit = async (p: PhysicianListItem) => {
    try {
      const full = await store.getPhysicianById(p.id);
      reset();
      setEditing(full);
      setForm({
        name: full.name,
        sub_specialty: full.sub_specialty ?? '',
        general_notes: full.general_notes ?? '',
        rows: (full.study_notes ?? []).map((n) => ({ study_fk: n.study_fk, note: n.note })),
      });
      setOpen(true);
    } catch (err) {
      showError(errorText(err, 'Failed to load physician'));
    }
  };
  const save = async () => {
    if (!form.name.trim()) {
      setNameError('Physician name is required');
      return;
    }
    setNameError(null);
    setSaving(true);
    try {
      if (editing) await store.updatePhysician(editing.id, physicianInput(form, 'update'));
      else await store.createPhysician(physicianInput(form, 'create'));
      showSuccess(editing ? 'Physician updated successfully' : 'Physician created successfully');
      close();
    } catch (err) {
      console.error('Failed to save physician:', err);
      showError(errorText(err, editing ? 'Failed to update physician' : 'Failed to create physician'));
    } finally {
      setSaving(false);
    }
  };
  const remove = async (p: PhysicianListItem) => {
    const yes = await showConfirm({
      title: 'Delete Physician',
      message: `Are you sure you want to delete "${p.name}"? This action cannot be undone.`,
      confirmText: 'Delete',
      cancelText: 'Cancel',
      variant: 'warning',
    });
    if (!yes) return;
    try {
      await store.deletePhysician(p.id);
      showSuccess('Physician deleted successfully');
    } catch (err) {
      console.error('Failed to delete physician:', err);
      showError(errorText(err, 'Failed to delete physician'));
    }
  };
  const setRow = (i: number, row: Partial<StudyNoteRow>) => setForm((f) => ({ ...f, rows: f.rows.map((r, k) => (k === i ? { ...r, ...row } : r)) }));

  return (
    <div className="space-y-4" data-page="physicians">
      <ListHead
        title="Referring Physicians"
        count={total > 0 ? `${shown.length} of ${total} physicians` : null}
        countTestId="physician-count"
        search={search}
        onSearch={setSearch}
        placeholder="Search physicians..."
        action={{ text: 'Add Physician', onClick: openNew }}
      />

      {store.isLoading && store.physicians.length === 0 ? (
        <CardPlaceholders count={6} height="h-28" />
      ) : store.error ? (
        <LoadError title="Error Loading Physicians" error={store.error} />
      ) : store.physicians.length === 0 ? (
        <EmptyList icon={Stethoscope}>
          <p className="font-medium">No referring physicians</p>
          <p>Add your first referring physician to get started.</p>
          <Button onClick={openNew}>Add Physician</Button>
        </EmptyList>
      ) : searching && shown.length === 0 ? (
        <NoMatches what="physicians" search={search} />
      ) : (
        <CardGrid>
          {shown.map((p) => (
            <div
              key={p.id}
              role="button"
              tabIndex={0}
              data-physician-id={p.id}
              onClick={() => void openEdit(p)}
              className="flex cursor-pointer flex-col gap-2 rounded-lg border border-gray-200 bg-white p-4 hover:shadow-md dark:border-gray-800 dark:bg-gray-900"
            >
              <div className="flex items-start justify-between gap-2">
                <div className="flex min-w-0 items-center gap-2">
                  <Stethoscope className="h-5 w-5 shrink-0 text-primary-500" />
                  <h3 className="truncate font-semibold" title={p.name}>
                    {p.name}
                  </h3>
                </div>
                <CardDeleteButton title="Delete physician" onDelete={() => void remove(p)} />
              </div>
              <p className="text-sm text-gray-500">{p.sub_specialty}</p>
              <div className="mt-auto flex justify-between text-xs text-gray-500">
                <span>{noteCount(p.study_note_count ?? 0)}</span>
                <span>{formatRelativeDate(p.updated_at)}</span>
              </div>
            </div>
          ))}
        </CardGrid>
      )}

      {!store.error && pages > 1 && <PageFooter page={store.currentPage} pages={pages} totalText={`${total} total`} onPage={(n) => void store.setPage(n)} />}

      {open && (
        <SideSheet
          testId="physician-sheet"
          closing={closing}
          onClose={close}
          title={editing ? 'Edit Referring Physician' : 'Add Referring Physician'}
          footer={<SheetActions saving={saving} onClose={close} onSave={() => void save()} saveText="Save Physician" />}
        >
          <FormField label="Physician Name" required error={nameError}>
            <Input value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} placeholder="e.g. Dr. Priya Menon" className={mergeClassNames(nameError && 'border-red-500')} />
          </FormField>
          <FormField label="Sub-specialty">
            <Input value={form.sub_specialty} onChange={(e) => setForm({ ...form, sub_specialty: e.target.value })} placeholder="e.g. Neurology, Oncology" />
          </FormField>
          <FormField label="General Notes">
            <Textarea rows={4} value={form.general_notes} onChange={(e) => setForm({ ...form, general_notes: e.target.value })} placeholder="Enter general preferences, contact info, or instructions..." />
          </FormField>
          <div className="space-y-2">
            <div className="flex items-center gap-2">
              <span className="text-sm font-medium">Study-Level Notes</span>
              <Badge variant="secondary">Optional</Badge>
            </div>
            <p className="text-xs text-gray-500">Specify instructions for specific modalities or study types.</p>
            {form.rows.map((row, i) => (
              <div key={i} className="flex items-end gap-2" data-testid="study-note-row">
                <div className="w-1/2 space-y-1">
                  <span className="text-xs text-gray-500">Study Type</span>
                  <StudyPicker studies={studies} selectedStudyFk={row.study_fk} onChange={(id) => setRow(i, { study_fk: id })} placeholder="Select..." />
                </div>
                <div className="flex-1 space-y-1">
                  <span className="text-xs text-gray-500">Note</span>
                  <Input value={row.note} onChange={(e) => setRow(i, { note: e.target.value })} placeholder="e.g. Include contrast..." />
                </div>
                <button
                  type="button"
                  title="Remove study note"
                  className="mb-2 rounded p-1 text-gray-400 hover:text-red-600"
                  onClick={() => setForm((f) => ({ ...f, rows: f.rows.filter((_, k) => k !== i) }))}
                >
                  <Trash2 className="h-4 w-4" />
                </button>
              </div>
            ))}
            <Button variant="outline" size="sm" onClick={() => setForm((f) => ({ ...f, rows: [...f.rows, { study_fk: null, note: '' }] }))}>
              <Plus className="mr-1 h-4 w-4" />
              Add Study Note
            </Button>
          </div>
        </SideSheet>
      )}
    </div>
  );
}
