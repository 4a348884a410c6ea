// The validator's agent outputs as the report editor's cards: per agent, which results make a
// card and what it says; the clinical-query, clash and critical cards come first.
import { isValidResult, type AgentOutput } from '../../core/validation';

export interface ClashData {
  reason: string;
  sentence: string;
  explanation: string;
}

export interface ValidationSuggestion {
  agent_name: string;
  title: string;
  subject: string;
  explanation: string;
  clashData?: ClashData;
  originalIndex: number;
  itemIndex?: number;
}

export type CardColour = 'yellow' | 'red' | 'orange';

const STYLE: Record<string, { title: string; colour: CardColour }> = {
  action_plan: { title: 'Recommended Action', colour: 'yellow' },
  clinical_query_generation: { title: 'Clinical Query', colour: 'red' },
  clinical_query_validation: { title: 'Clinical Query Validation', colour: 'red' },
  differential_diagnosis: { title: 'Differential Diagnosis', colour: 'yellow' },
  obvious_findings: { title: 'Obvious Findings', colour: 'yellow' },
  obvious_agent: { title: 'Obvious Findings', colour: 'orange' },
  standard_agent: { title: 'Standards Compliance', colour: 'yellow' },
  missed_descriptor: { title: 'Missing Descriptor', colour: 'yellow' },
  missing_desc_agent: { title: 'Missing Descriptor', colour: 'yellow' },
  comparison_agent: { title: 'Comparison Issue', colour: 'yellow' },
  clash_agent: { title: 'Clash Detection', colour: 'red' },
  expectation_agent: { title: 'Expectation Validation', colour: 'yellow' },
};

export function agentCardStyle(agent: string): { title: string; colour: CardColour } {
  return STYLE[agent] ?? { title: 'Validation', colour: 'red' };
}

export const suggestionId = (s: ValidationSuggestion) => `${s.agent_name}-${s.originalIndex}-${s.itemIndex ?? 0}`;

const LEGACY = new Set(['clinical_query_generation', 'differential_diagnosis', 'clinical_query_validation', 'obvious_findings', 'missed_descriptor']);
const FRONT = new Set(['clinical_query_generation', 'clinical_query_validation', 'clash_agent', 'critical_agent']);
const ACTION_KEY = /^Action\s+(\d+)$/i;

type Result = Record<string, unknown>;

/** The first of the keys present (not null), as text; empty when none is. */
function field(r: Result, ...keys: string[]): string {
  for (const k of keys) {
    const v = r[k];
    if (v !== undefined && v !== null) return typeof v === 'string' ? v : String(v);
  }
  return '';
}

const joined = (parts: string[], fallback: string) => {
  const kept = parts.filter((p) => p !== '');
  return kept.length > 0 ? kept.join('\n\n') : fallback;
};
const labelled = (label: string, value: string) => (value ? `${label}${value}` : '');

function cardsOf(agent: string, r: Result, originalIndex: number, itemIndex: number): ValidationSuggestion[] {
  const card = (title: string, subject: string, explanation: string, extra: Partial<ValidationSuggestion> = {}): ValidationSuggestion[] => [
    { agent_name: agent, title, subject, explanation, originalIndex, itemIndex, ...extra },
  ];
  switch (agent) {
    case 'action_plan': {
      const out: ValidationSuggestion[] = [];
      for (const [key, value] of Object.entries(r)) {
        const m = ACTION_KEY.exec(key);
        if (m && typeof value === 'string' && value !== '')
          out.push({ agent_name: agent, title: 'Recommended Action', subject: '', explanation: value, originalIndex, itemIndex: Number(m[1]) - 1 });
      }
      return out;
    }
    case 'clash_agent': {
      const sentence = field(r, 'sentence');
      const reason = field(r, 'reason');
      const explanation = field(r, 'explanation');
      const action = field(r, 'action');
      if (!sentence && !reason && !explanation && !action) return [];
      return card(
        'Clash Detection',
        reason || 'Contradiction Detected',
        joined([labelled('Sentence: ', sentence), labelled('Reason: ', reason), explanation, labelled('Action: ', action)], 'Contradiction or inconsistency detected in the report.'),
        { clashData: { reason, sentence, explanation } },
      );
    }
    case 'missing_desc_agent': {
      if (isValidResult(r)) return [];
      const sentence = field(r, 'Sentence', 'sentence');
      const raw = r.Missing_descriptor ?? r.missing_descriptor;
      const descriptors = Array.isArray(raw) ? raw.join(', ') : raw === undefined || raw === null ? '' : String(raw);
      return card(
        'Missing Descriptor',
        sentence || 'Descriptor Issue',
        descriptors ? `Missing descriptors: ${descriptors}` : 'Some pathology descriptors may be missing from the findings.',
      );
    }
    case 'obvious_agent':
      if (isValidResult(r)) return [];
      return card(
        'Obvious Findings',
        field(r, 'Missing Finding', 'missing_finding') || 'Expected Finding',
        joined(
          [labelled('Clinical Context: ', field(r, 'Clinical Context', 'clinical_context')), labelled('Report Section: ', field(r, 'Report Section', 'report_section')), labelled('Action: ', field(r, 'Action', 'action'))],
          'This finding is typically expected in this case.',
        ),
      );
    case 'comparison_agent':
      if (isValidResult(r)) return [];
      return card(
        'Comparison Issue',
        field(r, 'Issue', 'issue') || 'Prior Comparison',
        joined(
          [labelled('Current Finding: ', field(r, 'Relevant Finding', 'relevant_finding')), labelled('Prior Finding: ', field(r, 'Prior Imaging Summary', 'prior_imaging_summary')), labelled('Action: ', field(r, 'Action', 'action'))],
          'Prior comparison statement may be incomplete or inaccurate.',
        ),
      );
    case 'standard_agent':
      if (isValidResult(r) || r.standard_applied === true) return [];
      return card(
        'Standards Issue',
        'Medical Standards',
        joined(
          [
            labelled('Finding: ', field(r, 'finding')),
            labelled('Applicable Standard: ', field(r, 'applicable_standard', 'applicable_standards')),
            labelled('Clinical Context: ', field(r, 'Clinical Context', 'clinical_context')),
            field(r, 'Reasoning', 'reasoning', 'reason'),
            field(r, 'comment'),
          ],
          'Medical standards may not be properly applied.',
        ),
      );
    case 'critical_agent':
      if (isValidResult(r)) return [];
      return card(
        'Critical Pathology',
        field(r, 'Critical Finding', 'Critical_Finding') || 'Critical Finding',
        joined(
          [labelled('Report Section: ', field(r, 'Report Section', 'Report_Section')), labelled('Escalation Gap: ', field(r, 'Escalation Gap', 'Escalation_Gap')), labelled('Action: ', field(r, 'action', 'Action'))],
          'Critical finding may need escalation.',
        ),
      );
    default:
      return [];
  }
}

export function buildValidationSuggestions(outputs: readonly AgentOutput[]): ValidationSuggestion[] {
  const cards: ValidationSuggestion[] = [];
  outputs.forEach((output, originalIndex) => {
    const agent = output?.agent_name;
    if (!output || !Array.isArray(output.results) || agent === 'expectation_agent') return;
    if (LEGACY.has(agent)) {
      console.warn(`Legacy agent ${agent} detected. Consider updating to new agent names.`);
      return;
    }
    try {
      output.results.forEach((r, itemIndex) => {
        if (!r || typeof r !== 'object' || Array.isArray(r)) return;
        cards.push(...cardsOf(agent, r as Result, originalIndex, itemIndex));
      });
    } catch (err) {
      console.error(`Failed to process agent ${agent}:`, err);
    }
  });
  return [...cards.filter((c) => FRONT.has(c.agent_name)), ...cards.filter((c) => !FRONT.has(c.agent_name))];
}
