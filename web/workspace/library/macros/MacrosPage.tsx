// "Smart Macros": the user's macros (the store's page) or the system's, a 300 ms search over the
// tab's complete list, and a side sheet to create, edit or preview one macro.
import { useCallback, useEffect, useRef, useState } from 'react';
import { BookOpen, Eye } from 'lucide-react';
import { Button, Input, Textarea, mergeClassNames, useDialog, useNotification } from '../../../core/components';
import { errorText, formatRelativeDate } from '../../../core/lib';
import { CopyId } from '../CopyId';
import { FormField } from '../FormField';
import { CardDeleteButton, CardGrid, CardPlaceholders, EmptyList, ListHead, LoadError, NoMatches, PageFooter, TabBar } from '../ListParts';
import { fetchAllPages, resultsFound } from '../paging';
import { PhysicianPicker } from '../pickers/PhysicianPicker';
import { SHEET_SLIDE_MS, SheetActions, SideSheet } from '../SideSheet';
import { StudyMultiPicker } from '../pickers/StudyMultiPicker';
import { macroInput, macroService, type Macro, type MacroListItem } from '../services';
import { useMacrosStore } from '../stores';
import { confirmMacroDelete } from './confirmMacroDelete';
import { useListSearch } from '../useListSearch';
import { macroFormErrors } from './MacroEditDialog';
import { MacroStudiesDialog } from './MacroStudiesDialog';
import { byNewestUpdate, cutDescription, matchMacros } from './macroList';
import { studyCount, wordCount } from './macroId';

type Tab = 'my' | 'system';
type Mode = 'closed' | 'creating' | 'editing' | 'preview';
const TABS = [
  ['my', 'My Macros'],
  ['system', 'System Macros'],
] as const;
const PAGE_SIZE = 12;
interface MacroForm {
  pathology: string;
  standard_description: string;
  study_ids: number[];
  referring_physician_fk: number | null;
}
const EMPTY: MacroForm = { pathology: '', standard_description: '', study_ids: [], referring_physician_fk: null };

export function MacrosPage() {
  const { showSuccess, showError } = useNotification();
  const { showConfirm } = useDialog();
  const store = useMacrosStore();
  const [tab, setTab] = useState<Tab>('my');
  const [system, setSystem] = useState<{ items: MacroListItem[]; page: number; total: number; pages: number }>({ items: [], page: 1, total: 0, pages: 1 });
  const [systemLoading, setSystemLoading] = useState(false);
  const [systemError, setSystemError] = useState<string | null>(null);
  const list = useListSearch(
    tab,
    () => {
      const fetchPage = tab === 'my' ? macroService.listMacros : macroService.listSystemMacros;
      return fetchAllPages(async (page) => {
        const a = await fetchPage({ page, page_size: 100, is_active: true });
        return { items: a.macros, total_pages: a.pagination.total_pages };
      });
    },
    (all, settled) => byNewestUpdate(matchMacros(all, settled)),
    PAGE_SIZE,
  );
  const { search, setSearch, searching, complete, awaitingList, matches } = list;
  const [studiesOf, setStudiesOf] = useState<number | null>(null);

  const [mode, setMode] = useState<Mode>('closed');
  const [closing, setClosing] = useState(false);
  const [sheetLoading, setSheetLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [loaded, setLoaded] = useState<Macro | null>(null);
  const [form, setForm] = useState<MacroForm>(EMPTY);
  const [errors, setErrors] = useState<{ pathology?: string; standard_description?: string }>({});
  const opening = useRef(0);

  useEffect(() => {
    void useMacrosStore.getState().fetchMacros();
  }, []);

  const loadSystem = useCallback(async (page: number) => {
    setSystemLoading(true);
    setSystemError(null);
    try {
      const answer = await macroService.listSystemMacros({ page, page_size: PAGE_SIZE, is_active: true });
      setSystem({ items: answer.macros, page, total: answer.pagination.total, pages: answer.pagination.total_pages });
    } catch (err) {
      console.error('Failed to fetch system macros:', err);
      setSystemError(errorText(err, 'Failed to load system macros'));
    } finally {
      setSystemLoading(false);
    }
  }, []);

  const chooseTab = (next: Tab) => {
    if (next === tab) {
      if (next === 'system') void loadSystem(1);
      return;
    }
    setTab(next);
    setSearch('');
    if (next === 'system') void loadSystem(1);
  };

  const pageItems = tab === 'my' ? store.macros : system.items;
  const pageTotal = tab === 'my' ? store.pagination.total : system.total;
  const shown = searching ? list.pageOfMatches : byNewestUpdate(pageItems);
  const pages = searching ? list.pagesOfMatches : tab === 'my' ? Math.max(1, store.pagination.total_pages) : system.pages;
  const current = searching ? list.page : tab === 'my' ? store.currentPage : system.page;
  const total = searching ? matches.length : pageTotal;
  const loading = tab === 'my' ? store.isLoading && store.macros.length === 0 : systemLoading && system.items.length === 0;
  const error = tab === 'my' ? store.error : systemError;

  const onPage = (n: number) => {
    if (searching) list.setPage(n);
    else if (tab === 'system') void loadSystem(n);
    else void store.setPage(n);
  };

  // ---- the sheet
  const clearSheet = () => {
    setMode('closed');
    setClosing(false);
    setLoaded(null);
    setForm(EMPTY);
    setErrors({});
    setSheetLoading(false);
  };
  const close = () => {
    if (mode === 'closed' || closing) return;
    opening.current++;
    setClosing(true);
    setTimeout(clearSheet, SHEET_SLIDE_MS);
  };
  const openMacro = async (id: number, as: 'editing' | 'preview') => {
    const mine = ++opening.current;
    setClosing(false);
    setErrors({});
    setLoaded(null);
    setSheetLoading(true);
    if (as === 'preview') setMode('preview');
    try {
      const m = await macroService.getMacroById(id);
      if (opening.current !== mine) return;
      setLoaded(m);
      setForm({ pathology: m.pathology, standard_description: m.standard_description, study_ids: m.studies.map((s) => s.id), referring_physician_fk: m.referring_physician_fk ?? null });
      setMode(as);
    } catch (err) {
      if (opening.current !== mine) return;
      showError(errorText(err, 'Failed to load macro'));
      clearSheet();
    } finally {
      if (opening.current === mine) setSheetLoading(false);
    }
  };
  const save = async () => {
    const found = macroFormErrors(form);
    setErrors(found);
    if (Object.keys(found).length) return;
    const editing = mode === 'editing' && loaded;
    setSaving(true);
    try {
      const input = macroInput(form, { withPhysician: true });
      if (editing) await macroService.updateMacro(loaded.id, input);
      else await macroService.createMacro(input);
      showSuccess(editing ? 'Macro updated successfully' : 'Macro created successfully');
      await useMacrosStore.getState().fetchMacros();
      if (searching) list.refresh();
      close();
    } catch (err) {
      console.error('Failed to save macro:', err);
      showError(errorText(err, editing ? 'Failed to update macro' : 'Failed to create macro'));
    } finally {
      setSaving(false);
    }
  };
  const remove = async (m: MacroListItem) => {
    const yes = await confirmMacroDelete(showConfirm, m.pathology);
    if (!yes) return;
    try {
      await useMacrosStore.getState().deactivateMacro(m.id);
      showSuccess('Macro deleted successfully');
      if (searching) list.refresh();
    } catch (err) {
      // The store has logged it.
      showError(errorText(err, 'Failed to delete macro'));
    }
  };
  const createNew = () => {
    opening.current++;
    clearSheet();
    setMode('creating');
  };
  const preview = mode === 'preview';

  return (
    <div className="space-y-4" data-page="macros" data-tab={tab}>
      <ListHead
        title="Smart Macros"
        count={total > 0 && !awaitingList ? (searching ? resultsFound(matches.length) : `${shown.length} of ${pageTotal} macros`) : null}
        countTestId="macro-count"
        search={search}
        onSearch={setSearch}
        placeholder="Search macros..."
        action={{ text: 'Create Macro', onClick: createNew }}
      />
      <TabBar tabs={TABS} current={tab} onChoose={chooseTab} />

      {loading ? (
        <CardPlaceholders count={6} />
      ) : error ? (
        <LoadError title="Error Loading Macros" error={error} />
      ) : awaitingList ? (
        <CardPlaceholders count={3} />
      ) : searching && matches.length === 0 && (complete ?? []).length > 0 ? (
        <NoMatches what="macros" search={search} />
      ) : !searching && pageItems.length === 0 ? (
        <EmptyList icon={BookOpen}>
          {tab === 'system' ? (
            <p>No system macros available</p>
          ) : (
            <>
              <p className="font-medium">No active macros</p>
              <p>Create your first macro to get started.</p>
              <Button onClick={createNew}>Create Macro</Button>
            </>
          )}
        </EmptyList>
      ) : (
        <CardGrid>
          {shown.map((m) => (
            <div
              key={m.id}
              role="button"
              tabIndex={0}
              data-macro-id={m.id}
              onClick={() => void openMacro(m.id, tab === 'my' ? 'editing' : 'preview')}
              className="relative flex cursor-pointer flex-col gap-2 rounded-lg border border-gray-200 bg-white p-4 hover:shadow-md dark:border-gray-800 dark:bg-gray-900"
            >
              <div className="flex items-start justify-between gap-2">
                <h3 className="truncate font-semibold" title={m.pathology} data-testid="macro-name">
                  {m.pathology}
                </h3>
                {tab === 'my' && (
                  <CardDeleteButton title="Delete macro" onDelete={() => void remove(m)} />
                )}
              </div>
              <p className="line-clamp-2 text-sm text-gray-600 dark:text-gray-400">{cutDescription(m.standard_description)}</p>
              <div className="mt-auto flex items-center justify-between text-xs text-gray-500">
                <CopyId id={m.id} />
                <button
                  type="button"
                  className="text-primary-600 hover:underline"
                  onClick={(e) => {
                    e.stopPropagation();
                    setStudiesOf(m.id);
                  }}
                >
                  {studyCount(m.study_count)}
                </button>
                <span>{formatRelativeDate(m.updated_at)}</span>
              </div>
            </div>
          ))}
        </CardGrid>
      )}

      {!error && total > 0 && pages > 1 && <PageFooter page={current} pages={pages} totalText={`${total} total macros`} onPage={onPage} />}

      <MacroStudiesDialog macroId={studiesOf} isOpen={studiesOf !== null} onClose={() => setStudiesOf(null)} />

      {mode !== 'closed' && (
        <SideSheet
          testId="macro-sheet"
          mode={mode}
          closing={closing}
          onClose={close}
          title={preview ? 'Preview Macro' : mode === 'editing' ? 'Edit Macro' : 'Create New Macro'}
          icon={preview && <Eye className="h-5 w-5" />}
          footer={<SheetActions preview={preview} saving={saving} onClose={close} onSave={() => void save()} saveText="Save Macro" />}
        >
          {sheetLoading ? (
            Array.from({ length: 4 }, (_, i) => <div key={i} className="h-10 animate-pulse rounded bg-gray-100 dark:bg-gray-800" />)
          ) : (
            <>
              {mode === 'editing' && loaded && (
                <div className="flex items-center gap-2 text-sm">
                  <span className="font-medium">Macro ID</span>
                  <span className="font-mono">{loaded.id}</span>
                  <CopyId id={loaded.id} label={false} title="Copy ID" />
                </div>
              )}
              <FormField label="Pathology Name" required error={errors.pathology}>
                <Input
                  value={form.pathology}
                  disabled={preview}
                  onChange={(e) => setForm({ ...form, pathology: e.target.value })}
                  placeholder="e.g., Pneumonia"
                  className={mergeClassNames(errors.pathology && 'border-red-500')}
                />
              </FormField>
              <div className="space-y-1.5">
                <span className="text-sm font-medium">Study Name</span>
                <StudyMultiPicker selectedStudyIds={form.study_ids} onChange={(study_ids) => setForm({ ...form, study_ids })} disabled={preview} />
              </div>
              <div className="space-y-1.5">
                <span className="text-sm font-medium">
                  Referring Physician<span className="ml-1 text-xs font-normal text-gray-500">(Optional)</span>
                </span>
                <PhysicianPicker selectedPhysicianId={form.referring_physician_fk} onChange={(id) => setForm({ ...form, referring_physician_fk: id })} disabled={preview} />
              </div>
              <label className="block space-y-1.5">
                <span className="text-sm font-medium">Macro Content<span className="ml-0.5 text-red-500">*</span></span>
                <Textarea
                  rows={10}
                  value={form.standard_description}
                  disabled={preview}
                  onChange={(e) => setForm({ ...form, standard_description: e.target.value })}
                  placeholder="Enter the full text of the macro here..."
                  className={mergeClassNames(errors.standard_description && 'border-red-500')}
                />
                {errors.standard_description && <span className="block text-xs text-red-600">{errors.standard_description}</span>}
                <span className="block text-xs text-gray-500">{`${wordCount(form.standard_description)} words`}</span>
              </label>
            </>
          )}
        </SideSheet>
      )}
    </div>
  );
}
