// The validator's agent outputs as the floater's validation flags: one flag per result that
// says something, with the agent's title and colour, the report text it refers to and the
// section to fall back on. Each agent names its keys in more than one way; the first present
// one is read.
import { isValidResult, type AgentOutput } from '../../core/validation';
import type { FlagColor } from '../text/reportFlagLines';

export interface ReportFlag {
  /** Agent name, "-", output position, "-", result position (and "-" k for an action plan's k-th action). */
  id: string;
  agentName: string;
  title: string;
  color: FlagColor;
  /** The report text the flag refers to; may be empty. */
  sentence: string;
  /** The section header to fall back on when no line holds the sentence. */
  section: string;
  summary: string;
  /** The full explanation, parts separated by an empty line. */
  reasoning: string;
}

type Result = Record<string, unknown>;

const AGENTS: Record<string, { title: string; color: FlagColor }> = {
  clash_agent: { title: 'Clash Detection', color: 'red' },
  critical_agent: { title: 'Critical Pathology', color: 'red' },
  missing_desc_agent: { title: 'Missing Descriptor', color: 'orange' },
  comparison_agent: { title: 'Comparison Issue', color: 'orange' },
  standard_agent: { title: 'Standards Compliance', color: 'yellow' },
  obvious_agent: { title: 'Obvious Findings', color: 'yellow' },
  action_plan: { title: 'Recommended Action', color: 'yellow' },
};

const ACTION_KEY = /^action\s+\d+$/i;

/** A value as text: lists joined by `sep`, numbers and booleans written out, anything else empty. */
function asText(value: unknown, sep = ', '): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (Array.isArray(value)) return value.map((v) => asText(v, sep)).filter((v) => v.trim() !== '').join(sep);
  return '';
}

/** The first of the keys whose value reads as non-blank text. */
function first(r: Result, keys: readonly string[], sep?: string): string {
  for (const key of keys) {
    const v = asText(r[key], sep);
    if (v.trim() !== '') return v;
  }
  return '';
}

/** Parts that are present and non-empty, joined by one empty line; a prefix counts only with its value. */
function joinParts(parts: ReadonlyArray<string | [prefix: string, value: string]>): string {
  return parts
    .map((p) => (typeof p === 'string' ? p : p[1].trim() !== '' ? p[0] + p[1] : ''))
    .filter((p) => p.trim() !== '')
    .join('\n\n');
}

type Read = { sentence: string; summary: string; reasoning: string; section?: string };

/** Agents whose flag is a finding, a prefixed detail and an action, each under key variants. */
interface FindingAgent {
  sentence: string[];
  main: string[];
  fallback: string;
  detail: [prefix: string, keys: string[]];
  action: string[];
  section?: string;
}

const FINDING_AGENTS: Record<string, FindingAgent> = {
  obvious_agent: {
    sentence: ['Report Section', 'report_section'],
    main: ['Missing Finding', 'missing_finding'],
    fallback: 'An expected finding appears to be missing.',
    detail: ['Clinical Context: ', ['Clinical Context', 'clinical_context']],
    action: ['Action', 'action'],
  },
  comparison_agent: {
    sentence: ['Relevant Finding', 'relevant_finding'],
    main: ['Issue', 'issue'],
    fallback: 'Prior comparison statement may be incomplete.',
    detail: ['Prior Finding: ', ['Prior Imaging Summary', 'prior_imaging_summary']],
    action: ['Action', 'action'],
  },
  critical_agent: {
    sentence: ['Report Section', 'Report_Section', 'report_section'],
    main: ['Critical Finding', 'Critical_Finding'],
    fallback: 'A critical finding may need escalation.',
    detail: ['Escalation Gap: ', ['Escalation Gap', 'Escalation_Gap']],
    action: ['action', 'Action'],
    section: 'IMPRESSION',
  },
};

function readFinding(agent: FindingAgent, r: Result): Read {
  const main = first(r, agent.main);
  return {
    sentence: first(r, agent.sentence),
    summary: main || agent.fallback,
    reasoning: joinParts([main, [agent.detail[0], first(r, agent.detail[1])], ['Action: ', first(r, agent.action, '; ')]]),
    section: agent.section,
  };
}

const READERS: Record<string, { skipValid: boolean; read: (r: Result) => Read | null }> = {
  clash_agent: {
    skipValid: false,
    read: (r) => {
      const reason = first(r, ['reason']);
      const explanation = first(r, ['explanation']);
      const action = first(r, ['action'], '; ');
      return {
        sentence: first(r, ['sentence', 'Sentence']),
        summary: reason || explanation || 'Contradiction between findings and impression.',
        reasoning: joinParts([['Reason: ', reason], explanation, ['Action: ', action]]),
      };
    },
  },
  missing_desc_agent: {
    skipValid: true,
    read: (r) => {
      const descriptors = first(r, ['Missing_descriptor', 'missing_descriptor']);
      return {
        sentence: first(r, ['Sentence', 'sentence']),
        summary: descriptors ? `Missing: ${descriptors}` : 'Pathology descriptors may be missing.',
        reasoning: descriptors ? `Missing descriptors: ${descriptors}` : 'Some pathology descriptors may be missing.',
      };
    },
  },
  standard_agent: {
    // Skipped when valid unless the standard was not applied (below).
    skipValid: false,
    read: (r) => {
      if (isValidResult(r) && r.standard_applied !== false) return null;
      const standard = first(r, ['applicable_standard', 'applicable_standards']);
      const context = first(r, ['Clinical Context', 'clinical_context']);
      const reason = first(r, ['Reasoning', 'reasoning', 'reason']);
      return {
        sentence: first(r, ['finding']),
        summary: standard ? `${standard} not applied` : reason || 'An applicable grading standard is missing.',
        reasoning:
          joinParts([['Applicable Standard: ', standard], ['Clinical Context: ', context], reason]) ||
          'Medical standards may not be properly applied.',
      };
    },
  },
  ...Object.fromEntries(Object.entries(FINDING_AGENTS).map(([name, agent]) => [name, { skipValid: true, read: (r: Result) => readFinding(agent, r) }])),
};

const isObject = (v: unknown): v is Result => typeof v === 'object' && v !== null && !Array.isArray(v);

export function buildReportFlags(outputs: readonly AgentOutput[] | null | undefined): ReportFlag[] {
  const flags: ReportFlag[] = [];
  if (!Array.isArray(outputs)) return flags;
  const keep = (flag: ReportFlag) => {
    if (flag.reasoning.trim() === '' && flag.sentence.trim() === '') return;
    flags.push(flag.summary === '' ? { ...flag, summary: flag.reasoning } : flag);
  };

  outputs.forEach((output, n) => {
    if (!isObject(output) || !Array.isArray(output.results)) return;
    const agentName = typeof output.agent_name === 'string' ? output.agent_name : '';
    const agent = AGENTS[agentName];
    if (!agent) return;
    output.results.forEach((result, f) => {
      if (!isObject(result)) return;
      const id = `${agentName}-${n}-${f}`;
      const base = { agentName, title: agent.title, color: agent.color };
      if (agentName === 'action_plan') {
        const actions = Object.keys(result).filter((k) => ACTION_KEY.test(k) && asText(result[k], '; ').trim() !== '');
        actions.forEach((key, k) => {
          const text = asText(result[key], '; ');
          keep({ ...base, id: `${id}-${k}`, sentence: '', section: 'ADVICE', summary: text, reasoning: text });
        });
        return;
      }
      const reader = READERS[agentName];
      if (reader.skipValid && isValidResult(result)) return;
      const read = reader.read(result);
      if (!read) return;
      keep({ ...base, id, sentence: read.sentence, section: read.section ?? 'FINDINGS', summary: read.summary, reasoning: read.reasoning });
    });
  });
  return flags;
}
