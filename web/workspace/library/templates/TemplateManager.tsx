// The template library: the list, and a side sheet to create, edit or preview one template.
import { useEffect, useRef, useState } from 'react';
import { Eye, Loader2 } from 'lucide-react';
import { emitEvent } from '../../../core/bridge';
import { Input, useNotification } from '../../../core/components';
import {
  defaultTemplateStructure,
  templateService,
  type EditorStructure,
  type Template,
} from '../../../core/services';
import { CopyId } from '../CopyId';
import { FormField } from '../FormField';
import { PhysicianPicker } from '../pickers/PhysicianPicker';
import { StudyPicker } from '../pickers/StudyPicker';
import { SHEET_SLIDE_MS, SheetActions, SideSheet } from '../SideSheet';
import { studyService, type Study } from '../services';
import { TemplateContentEditor } from './TemplateContentEditor';
import { TemplateList } from './TemplateList';
import { errorText } from '../../../core/lib';

interface TemplateForm {
  name: string;
  study_fk: number | null;
  description: string;
  protocol: string;
  referring_physician_fk: number | null;
}

const EMPTY_FORM: TemplateForm = { name: '', study_fk: null, description: '', protocol: '', referring_physician_fk: null };

/** The first check the form fails, in the order the user reads the fields; null when it passes. */
export function templateFormWarning(form: TemplateForm): string | null {
  if (!form.name.trim()) return 'Please enter template name';
  if (form.study_fk == null) return 'Please select a study';
  if (!form.description.trim()) return 'Please enter description';
  return null;
}

export function templateBody(form: TemplateForm, structure: EditorStructure) {
  const protocol = form.protocol.trim();
  return {
    name: form.name.trim(),
    study_fk: form.study_fk,
    description: form.description.trim(),
    protocol: protocol === '' ? null : protocol,
    structure,
    referring_physician_fk: form.referring_physician_fk ?? null,
  };
}

type Mode = 'closed' | 'creating' | 'editing' | 'preview';

export function TemplateManager() {
  const { showError, showWarning } = useNotification();
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [mode, setMode] = useState<Mode>('closed');
  const [loadingTemplate, setLoadingTemplate] = useState(false);
  const [saving, setSaving] = useState(false);
  const [closing, setClosing] = useState(false);
  const [refreshTrigger, setRefreshTrigger] = useState(0);
  const [form, setForm] = useState<TemplateForm>(EMPTY_FORM);
  const [structure, setStructure] = useState<EditorStructure>(() => defaultTemplateStructure());
  // A new editor for each opened template: the editor keeps its own copy of what it started from.
  const [editorKey, setEditorKey] = useState(0);
  const [loaded, setLoaded] = useState<Template | null>(null);
  const [studies, setStudies] = useState<Study[]>([]);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const opening = useRef(0);

  useEffect(() => {
    studyService
      .getStudies()
      .then(setStudies)
      .catch((err) => console.error('Failed to fetch studies:', err));
    return () => {
      if (closeTimer.current) clearTimeout(closeTimer.current);
    };
  }, []);

  const fill = (t: Template) => {
    setLoaded(t);
    setForm({
      name: t.name,
      study_fk: t.study_fk,
      description: t.description ?? '',
      protocol: t.protocol ?? '',
      referring_physician_fk: t.referring_physician_fk ?? null,
    });
    setStructure(t.structure);
    setEditorKey((k) => k + 1);
  };

  const clearAll = () => {
    setMode('closed');
    setClosing(false);
    setLoaded(null);
    setSelectedId(null);
    setLoadingTemplate(false);
  };

  const close = () => {
    if (mode === 'closed' || closing) return;
    opening.current++;
    setClosing(true);
    closeTimer.current = setTimeout(clearAll, SHEET_SLIDE_MS);
  };

  const cancelClose = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
    setClosing(false);
  };

  const createNew = () => {
    cancelClose();
    opening.current++;
    setSelectedId(null);
    setLoaded(null);
    setForm(EMPTY_FORM);
    setStructure(defaultTemplateStructure());
    setEditorKey((k) => k + 1);
    setMode('creating');
  };

  const open = async (id: number, as: 'editing' | 'preview') => {
    cancelClose();
    const mine = ++opening.current;
    setSelectedId(id);
    setLoaded(null);
    setLoadingTemplate(true);
    // Preview shows the sheet at once with placeholders; editing waits for the template.
    if (as === 'preview') setMode('preview');
    try {
      const t = await templateService.getTemplate(id);
      if (opening.current !== mine) return;
      fill(t);
      setMode(as);
    } catch (err) {
      if (opening.current !== mine) return;
      showError(errorText(err, 'Failed to load template'));
      clearAll();
    } finally {
      if (opening.current === mine) setLoadingTemplate(false);
    }
  };

  const save = async () => {
    const warning = templateFormWarning(form);
    if (warning) {
      showWarning(warning);
      return;
    }
    setSaving(true);
    try {
      const body = templateBody(form, structure);
      if (mode === 'editing' && loaded) await templateService.updateTemplate(loaded.id, body);
      else await templateService.createTemplate(body);
      close();
      setRefreshTrigger((n) => n + 1);
      try {
        await emitEvent('templates-updated');
      } catch (err) {
        console.warn('TemplateManager: Failed to emit templates-updated event:', err);
      }
    } catch (err) {
      showError(errorText(err, 'Failed to save template'));
    } finally {
      setSaving(false);
    }
  };

  const preview = mode === 'preview';
  const set = <K extends keyof TemplateForm>(key: K, value: TemplateForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const shown = mode !== 'closed';

  return (
    <div data-testid="template-manager">
      <TemplateList
        onSelectTemplate={(id) => void open(id, 'preview')}
        onCreateNew={createNew}
        onEditTemplate={(id) => void open(id, 'editing')}
        selectedTemplateId={selectedId}
        refreshTrigger={refreshTrigger}
      />
      {shown && (
        <SideSheet
          testId="template-sheet"
          mode={mode}
          closing={closing}
          onClose={close}
          title={preview ? 'Preview Template' : mode === 'editing' ? 'Edit Template' : 'Create New Template'}
          icon={preview && <Eye className="h-5 w-5" />}
          wide
          footer={
            <SheetActions
              preview={preview}
              saving={saving}
              onClose={close}
              onSave={() => void save()}
              saveText="Save Template"
              savingContent={
                <>
                  <Loader2 className="mr-1 h-4 w-4 animate-spin" />
                  Saving...
                </>
              }
            />
          }
        >
          {loadingTemplate ? (
            <div data-testid="sheet-loading" className="space-y-4">
              {Array.from({ length: 5 }, (_, i) => (
                <div key={i} className="h-10 animate-pulse rounded bg-gray-100 dark:bg-gray-800" />
              ))}
              <div className="h-[500px] animate-pulse rounded bg-gray-100 dark:bg-gray-800" />
            </div>
          ) : (
            <>
              {loaded && (
                <div className="space-y-1.5">
                  <span className="text-sm font-medium">Template ID</span>
                  <div className="flex items-center gap-2 font-mono text-sm">
                    {loaded.id}
                    <CopyId id={loaded.id} label={false} title="Copy ID" />
                  </div>
                </div>
              )}
              <FormField label="Template Name" required={!preview}>
                <Input value={form.name} disabled={preview} onChange={(e) => set('name', e.target.value)} placeholder="e.g., CT Brain Plain" />
              </FormField>
              <div className="space-y-1.5">
                <span className="text-sm font-medium">
                  Study{!preview && <span className="ml-0.5 text-red-500">*</span>}
                </span>
                <StudyPicker studies={studies} selectedStudyFk={form.study_fk} onChange={(id) => set('study_fk', id)} disabled={preview} />
              </div>
              <FormField label="Description" required={!preview}>
                <Input value={form.description} disabled={preview} onChange={(e) => set('description', e.target.value)} placeholder="Enter description" />
              </FormField>
              <FormField label="Protocol" optional>
                <Input value={form.protocol} disabled={preview} onChange={(e) => set('protocol', e.target.value)} placeholder="Enter protocol information" />
              </FormField>
              <div className="space-y-1.5">
                <span className="text-sm font-medium">
                  Referring Physician<span className="ml-1 text-xs font-normal text-gray-500">(Optional)</span>
                </span>
                <PhysicianPicker
                  selectedPhysicianId={form.referring_physician_fk}
                  onChange={(id) => set('referring_physician_fk', id)}
                  disabled={preview}
                />
              </div>
              <div className="space-y-1.5">
                <span className="text-sm font-medium">
                  Template Content{!preview && <span className="ml-0.5 text-red-500">*</span>}
                </span>
                <TemplateContentEditor key={editorKey} value={structure} onChange={setStructure} readOnly={preview} />
              </div>
            </>
          )}
        </SideSheet>
      )}
    </div>
  );
}
