// The "Results (n)" / "Hide" button, and the validation sheet over the darkened page.
import { useMemo } from 'react';
import { useStore } from 'zustand';
import type { ReportEditorController } from './editorController';
import { useEscapeLayer } from './escapeLayers';
import { ReportValidationPanel } from './ValidationPanel';
import { buildValidationSuggestions } from './validationSuggestions';

export function ResultsButton({ controller }: { controller: ReportEditorController }) {
  const outputs = useStore(controller.store, (s) => s.agentOutputs);
  const open = useStore(controller.store, (s) => s.resultsOpen);
  const cards = useMemo(() => buildValidationSuggestions(outputs), [outputs]).length;
  if (cards === 0 && !open) return null;
  return (
    <button type="button" onClick={() => (open ? controller.closeResults() : controller.openResults())} className="rounded border border-slate-300 px-3 py-1 dark:border-slate-600">
      {open ? 'Hide' : `Results (${cards})`}
    </button>
  );
}

export function ResultsSheet({ controller, reportId }: { controller: ReportEditorController; reportId: number }) {
  const store = controller.store;
  const outputs = useStore(store, (s) => s.agentOutputs);
  const open = useStore(store, (s) => s.resultsOpen);
  const closing = useStore(store, (s) => s.resultsClosing);
  const validating = useStore(store, (s) => s.validating);
  useEscapeLayer(open && !closing, controller.closeResults);
  if (!open) return null;
  return (
    <div data-results-backdrop className="fixed inset-0 z-30 bg-black/30" onClick={controller.closeResults}>
      <ReportValidationPanel suggestions={outputs} onClose={controller.closeResults} isLoading={validating} reportId={reportId} closing={closing} />
    </div>
  );
}
