// The report editor's validation sheet: the validator's cards, each with its agent's colour and
// an Agree/Disagree choice that is recorded once.
import { useState } from 'react';
import type { AgentOutput } from '../../core/validation';
import { CardMarkdown } from './CardMarkdown';
import { SidePanel } from './SidePanel';
import { useReportsServices } from './services';
import { agentCardStyle, buildValidationSuggestions, suggestionId, type CardColour, type ValidationSuggestion } from './validationSuggestions';

const COLOUR: Record<CardColour, string> = {
  yellow: 'bg-yellow-50 border-yellow-200 dark:bg-yellow-900/20 dark:border-yellow-800',
  red: 'bg-red-50 border-red-200 dark:bg-red-900/20 dark:border-red-800',
  orange: 'bg-orange-50 border-orange-200 dark:bg-orange-900/20 dark:border-orange-800',
};

export interface ValidationCardProps {
  suggestion: ValidationSuggestion;
  suggestionId: string;
  reportId?: number;
}

export function ValidationCard({ suggestion, suggestionId: id, reportId }: ValidationCardProps) {
  const { analytics } = useReportsServices();
  const [choice, setChoice] = useState<'agree' | 'disagree' | null>(null);
  const style = agentCardStyle(suggestion.agent_name);
  const grey = 'text-xs text-slate-500';
  const choose = (c: 'agree' | 'disagree') => {
    if (choice) return;
    setChoice(c);
    if (reportId) analytics.validationFeedback(reportId, suggestion.agent_name, id, c);
  };
  let body;
  switch (suggestion.agent_name) {
    case 'clash_agent':
      body = (
        <>
          <CardMarkdown text={suggestion.clashData?.reason ?? ''} className="font-medium" />
          <CardMarkdown text={suggestion.clashData?.sentence ?? ''} className={grey} />
          <CardMarkdown text={suggestion.clashData?.explanation ?? ''} />
        </>
      );
      break;
    case 'missing_desc_agent':
      body = (
        <>
          <CardMarkdown text={suggestion.subject} className={grey} />
          <CardMarkdown text={suggestion.explanation} />
        </>
      );
      break;
    case 'action_plan':
    case 'standard_agent':
      body = <CardMarkdown text={suggestion.explanation} />;
      break;
    default:
      body = (
        <>
          <CardMarkdown text={suggestion.subject} />
          <CardMarkdown text={suggestion.explanation} className={grey} />
        </>
      );
  }
  return (
    <div data-card={id} data-colour={style.colour} className={`mb-3 rounded border p-3 text-sm ${COLOUR[style.colour]}`}>
      <div className="mb-1 font-semibold">{suggestion.title || style.title}</div>
      <div data-card-body className="space-y-1">
        {body}
      </div>
      <div className="mt-2 flex gap-2 text-xs">
        {choice ? (
          <span data-feedback>{choice === 'agree' ? 'You agreed with this finding' : 'You disagreed with this finding'}</span>
        ) : (
          <>
            <button type="button" onClick={() => choose('agree')} className="rounded border border-slate-300 px-2 py-0.5 dark:border-slate-600">
              Agree
            </button>
            <button type="button" onClick={() => choose('disagree')} className="rounded border border-slate-300 px-2 py-0.5 dark:border-slate-600">
              Disagree
            </button>
          </>
        )}
      </div>
    </div>
  );
}

export interface ReportValidationPanelProps {
  suggestions: AgentOutput[];
  onClose: () => void;
  isLoading?: boolean;
  reportId?: number;
  closing?: boolean;
}

export function ReportValidationPanel({ suggestions, onClose, isLoading = false, reportId, closing = false }: ReportValidationPanelProps) {
  const cards = buildValidationSuggestions(suggestions);
  return (
    <SidePanel marker="data-validation-results" width="w-96" title="Validation Results" closing={closing} onClose={onClose} onClick={(e) => e.stopPropagation()}>
      {isLoading ? (
        <div className="space-y-2">
          {[0, 1, 2].map((i) => (
            <div key={i} className="h-20 animate-pulse rounded bg-slate-100 dark:bg-slate-800" />
          ))}
        </div>
      ) : cards.length === 0 ? (
        <div className="py-8 text-center">
          <div className="font-semibold">All Clear!</div>
          <div className="text-sm text-slate-500">No validation issues found. The report looks good.</div>
        </div>
      ) : (
        cards.map((c) => {
          const id = suggestionId(c);
          return <ValidationCard key={id} suggestion={c} suggestionId={id} reportId={reportId} />;
        })
      )}
    </SidePanel>
  );
}
