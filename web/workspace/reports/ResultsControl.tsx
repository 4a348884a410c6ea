// The "Results (n)" / "Hide" button and the validation sheet over the darkened page.
import { useMemo, useState } from 'react';
import { useStore } from 'zustand';
import type { ReportEditorController } from './editorController';
import { useEscapeLayer } from './escapeLayers';
import { ReportValidationPanel } from './ValidationPanel';
import { buildValidationSuggestions } from './validationSuggestions';

const SLIDE_MS = 300;

export function ResultsControl({ controller, reportId }: { controller: ReportEditorController; reportId: number }) {
  const store = controller.store;
  const outputs = useStore(store, (s) => s.agentOutputs);
  const open = useStore(store, (s) => s.resultsOpen);
  const validating = useStore(store, (s) => s.validating);
  const [closing, setClosing] = useState(false);
  const cards = useMemo(() => buildValidationSuggestions(outputs), [outputs]).length;

  const close = () => {
    setClosing(true);
    setTimeout(() => {
      controller.closeResults();
      setClosing(false);
    }, SLIDE_MS);
  };
  useEscapeLayer(open && !closing, close);

  return (
    <>
      {(cards > 0 || open) && (
        <button type="button" onClick={() => (open ? close() : controller.openResults())} className="rounded border border-slate-300 px-3 py-1 dark:border-slate-600">
          {open ? 'Hide' : `Results (${cards})`}
        </button>
      )}
      {open && (
        <div data-results-backdrop className="fixed inset-0 z-30 bg-black/30" onClick={close}>
          <ReportValidationPanel suggestions={outputs} onClose={close} isLoading={validating} reportId={reportId} closing={closing} />
        </div>
      )}
    </>
  );
}
