// One macro by its address "/macros/:id": its text, studies, status and dates, with edit,
// delete (deactivation) and activation.
import { useCallback, useEffect, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { ArrowLeft } from 'lucide-react';
import { AppLayout, Badge, Button, Card, CardContent, CardHeader, CardTitle, useDialog, useNotification } from '../../../core/components';
import { errorText, formatRelativeDate } from '../../../core/lib';
import { useAppStore } from '../../../core/stores';
import { macroService, type Macro } from '../services';
import { useMacrosStore } from '../stores';
import { confirmMacroDelete } from './confirmMacroDelete';
import { MacroEditDialog } from './MacroEditDialog';
import { parseMacroId } from './macroId';

export function MacroDetailPage() {
  const { id: raw } = useParams();
  const navigate = useNavigate();
  const { showConfirm } = useDialog();
  const { showSuccess, showError } = useNotification();
  const fetchMacros = useMacrosStore((s) => s.fetchMacros);
  const id = parseMacroId(raw);
  const [macro, setMacro] = useState<Macro | null>(null);
  const [loading, setLoading] = useState(id !== null);
  const [error, setError] = useState<string | null>(id === null ? 'Invalid macro ID' : null);
  const [busy, setBusy] = useState<'deleting' | 'activating' | null>(null);
  const [editing, setEditing] = useState(false);

  const load = useCallback(async () => {
    if (id === null) {
      setError('Invalid macro ID');
      return;
    }
    setLoading(true);
    setError(null);
    try {
      setMacro(await macroService.getMacroById(id));
    } catch (err) {
      console.error('Failed to fetch macro:', err);
      setError(errorText(err, 'Failed to load macro details'));
    } finally {
      setLoading(false);
    }
  }, [id]);

  useEffect(() => {
    void load();
  }, [load]);

  const backToMacros = () => {
    useAppStore.getState().setCurrentSection('library_macros');
    navigate('/');
  };

  const remove = async () => {
    if (!macro) return;
    const yes = await confirmMacroDelete(showConfirm, macro.pathology);
    if (!yes) return;
    setBusy('deleting');
    try {
      await useMacrosStore.getState().deactivateMacro(macro.id);
      showSuccess('Macro deleted successfully');
      backToMacros();
    } catch (err) {
      // The store has logged it.
      showError(errorText(err, 'Failed to delete macro'));
    } finally {
      setBusy(null);
    }
  };

  const activate = async () => {
    if (!macro) return;
    setBusy('activating');
    try {
      await useMacrosStore.getState().activateMacro(macro.id);
      showSuccess('Macro activated successfully');
      await load();
    } catch (err) {
      // The store has logged it.
      showError(errorText(err, 'Failed to activate macro'));
    } finally {
      setBusy(null);
    }
  };

  let body;
  if (loading) {
    body = <p className="p-6 text-gray-500">Loading macro details...</p>;
  } else if (error || !macro) {
    body = (
      <div className="space-y-4 p-6" data-testid="macro-detail-error">
        <Button variant="outline" onClick={backToMacros}>
          <ArrowLeft className="mr-1 h-4 w-4" />
          Back to Macros
        </Button>
        <p className="text-red-600">{error ?? 'Macro not found'}</p>
        <Button onClick={() => void load()}>Retry</Button>
      </div>
    );
  } else {
    body = (
      <div className="space-y-6 p-6" data-testid="macro-detail">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <div className="flex items-center gap-3">
            <Button variant="outline" onClick={backToMacros}>
              <ArrowLeft className="mr-1 h-4 w-4" />
              Back
            </Button>
            <div>
              <h1 className="text-2xl font-bold">{macro.pathology}</h1>
              <p className="text-sm text-gray-500">Macro Details</p>
            </div>
          </div>
          <div className="flex gap-2">
            <Button variant="outline" onClick={() => setEditing(true)}>
              Edit
            </Button>
            {macro.is_active ? (
              <Button variant="destructive" disabled={busy !== null} onClick={() => void remove()}>
                {busy === 'deleting' ? 'Deleting...' : 'Delete'}
              </Button>
            ) : (
              <Button disabled={busy !== null} onClick={() => void activate()}>
                {busy === 'activating' ? 'Activating...' : 'Activate'}
              </Button>
            )}
          </div>
        </div>
        <div className="grid gap-4 md:grid-cols-2">
          <Card className="md:col-span-2">
            <CardHeader>
              <CardTitle>Standard Description</CardTitle>
            </CardHeader>
            <CardContent>
              <p className="whitespace-pre-wrap text-sm">{macro.standard_description}</p>
            </CardContent>
          </Card>
          <Card>
            <CardHeader>
              <CardTitle>Associated Studies</CardTitle>
            </CardHeader>
            <CardContent className="space-y-2">
              {macro.studies.length === 0 ? (
                <p className="text-sm text-gray-500">No studies associated with this macro</p>
              ) : (
                macro.studies.map((s) => (
                  <div key={s.id} className="flex items-center justify-between text-sm">
                    <span>{s.study_name}</span>
                    <Badge variant="secondary">{s.modality}</Badge>
                  </div>
                ))
              )}
            </CardContent>
          </Card>
          <Card>
            <CardHeader>
              <CardTitle>Status</CardTitle>
            </CardHeader>
            <CardContent>
              <Badge variant={macro.is_active ? 'finalized' : 'secondary'}>{macro.is_active ? 'Active' : 'Inactive'}</Badge>
            </CardContent>
          </Card>
          <Card className="md:col-span-2">
            <CardHeader>
              <CardTitle>Information</CardTitle>
            </CardHeader>
            <CardContent className="grid gap-2 text-sm sm:grid-cols-3">
              <div>
                <p className="text-gray-500">Created</p>
                <p>{formatRelativeDate(macro.created_at)}</p>
              </div>
              <div>
                <p className="text-gray-500">Last Updated</p>
                <p>{formatRelativeDate(macro.updated_at)}</p>
              </div>
              <div>
                <p className="text-gray-500">User ID</p>
                <p className="font-mono">{`${macro.user_id.slice(0, 8)}...`}</p>
              </div>
            </CardContent>
          </Card>
        </div>
        <MacroEditDialog
          macro={macro}
          isOpen={editing}
          onClose={() => setEditing(false)}
          onSave={() => {
            void load();
            void fetchMacros();
          }}
        />
      </div>
    );
  }

  return (
    <AppLayout>
      <div data-page="macro-detail" className="h-full overflow-y-auto">
        {body}
      </div>
    </AppLayout>
  );
}
