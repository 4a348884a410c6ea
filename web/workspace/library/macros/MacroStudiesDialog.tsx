// The studies a macro is tied to, loaded each time the dialog opens.
import { useCallback, useEffect, useState } from 'react';
import { Badge, Button } from '../../../core/components';
import { errorText } from '../../../core/lib';
import { macroService, type Macro } from '../services';

export function MacroStudiesDialog({ macroId, isOpen, onClose }: { macroId: number | null; isOpen: boolean; onClose(): void }) {
  const [macro, setMacro] = useState<Macro | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (macroId == null) return;
    setLoading(true);
    setError(null);
    setMacro(null);
    try {
      setMacro(await macroService.getMacroById(macroId));
    } catch (err) {
      console.error('Failed to fetch macro:', err);
      setError(errorText(err, 'Failed to load macro details'));
    } finally {
      setLoading(false);
    }
  }, [macroId]);

  useEffect(() => {
    if (isOpen) void load();
  }, [isOpen, load]);

  if (!isOpen) return null;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center p-4" data-testid="macro-studies-dialog">
      <div className="absolute inset-0 bg-black/40" onClick={onClose} />
      <div role="dialog" aria-label="Associated Studies" className="relative w-full max-w-md space-y-4 rounded-lg bg-white p-6 shadow-xl dark:bg-gray-900">
        <div>
          <h2 className="text-lg font-semibold">Associated Studies</h2>
          {macro && <p className="text-sm text-gray-500">{`Studies associated with "${macro.pathology}"`}</p>}
        </div>
        {loading ? (
          <p className="text-sm text-gray-500">Loading studies...</p>
        ) : error ? (
          <div className="space-y-2">
            <p className="text-sm text-red-600">{error}</p>
            <Button variant="outline" size="sm" onClick={() => void load()}>
              Retry
            </Button>
          </div>
        ) : macro && macro.studies.length === 0 ? (
          <div className="text-center text-sm text-gray-500">
            <p className="font-medium">No studies associated</p>
            <p>This macro is not associated with any studies</p>
          </div>
        ) : (
          <div className="max-h-80 space-y-2 overflow-y-auto">
            {macro?.studies.map((s) => (
              <div key={s.id} className="flex items-center justify-between rounded border border-gray-200 px-3 py-2 text-sm dark:border-gray-800">
                <span>{s.study_name}</span>
                <Badge variant="secondary">{s.modality}</Badge>
              </div>
            ))}
          </div>
        )}
        <div className="flex justify-end">
          <Button variant="outline" onClick={onClose}>
            Close
          </Button>
        </div>
      </div>
    </div>
  );
}
