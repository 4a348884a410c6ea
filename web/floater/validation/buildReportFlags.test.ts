import { describe, expect, it } from 'vitest';
import answer from './fixtures/agentOutputs.json';
import { buildReportFlags } from './buildReportFlags';
import type { AgentOutput } from '../../core/validation';

const flags = buildReportFlags(answer.agent_outputs as unknown as AgentOutput[]);
const byId = new Map(flags.map((f) => [f.id, f]));
const pick = (id: string) => {
  const f = byId.get(id);
  if (!f) throw new Error(`no flag ${id}; have ${[...byId.keys()].join(' ')}`);
  const { sentence, section, summary, reasoning, title, color } = f;
  return { title, color, sentence, section, summary, reasoning };
};

describe('buildReportFlags over one answer of every agent', () => {
  it('keeps exactly the results that say something, with the ids of their positions', () => {
    expect(flags.map((f) => f.id)).toEqual([
      'clash_agent-0-0',
      'clash_agent-0-1',
      'missing_desc_agent-1-0',
      'missing_desc_agent-1-1',
      'missing_desc_agent-1-4',
      'obvious_agent-2-0',
      'obvious_agent-2-1',
      'comparison_agent-3-0',
      'standard_agent-4-0',
      'standard_agent-4-1',
      'standard_agent-4-3',
      'critical_agent-5-0',
      'critical_agent-5-1',
      'action_plan-6-0-0',
      'action_plan-6-0-1',
    ]);
  });

  it.each([
    [
      'clash: reason first, action list joined by "; "',
      'clash_agent-0-0',
      {
        title: 'Clash Detection',
        color: 'red',
        sentence: 'Right kidney cyst.',
        section: 'FINDINGS',
        summary: 'Findings say left, impression says right.',
        reasoning: 'Reason: Findings say left, impression says right.\n\nLaterality differs.\n\nAction: Check the side; Correct the impression',
      },
    ],
    ['clash: "Sentence", summary from the explanation', 'clash_agent-0-1', { title: 'Clash Detection', color: 'red', sentence: 'Male patient.', section: 'FINDINGS', summary: 'Gender clash.', reasoning: 'Gender clash.' }],
    [
      'missing descriptor: a list of descriptors',
      'missing_desc_agent-1-0',
      { title: 'Missing Descriptor', color: 'orange', sentence: 'A cyst in the left kidney.', section: 'FINDINGS', summary: 'Missing: size, wall', reasoning: 'Missing descriptors: size, wall' },
    ],
    [
      'missing descriptor: lower-case keys',
      'missing_desc_agent-1-1',
      { title: 'Missing Descriptor', color: 'orange', sentence: 'Liver lesion.', section: 'FINDINGS', summary: 'Missing: size', reasoning: 'Missing descriptors: size' },
    ],
    [
      'missing descriptor: none named gives the default texts',
      'missing_desc_agent-1-4',
      { title: 'Missing Descriptor', color: 'orange', sentence: 'Mass.', section: 'FINDINGS', summary: 'Pathology descriptors may be missing.', reasoning: 'Some pathology descriptors may be missing.' },
    ],
    [
      'obvious: spaced keys',
      'obvious_agent-2-0',
      {
        title: 'Obvious Findings',
        color: 'yellow',
        sentence: 'IMPRESSION',
        section: 'FINDINGS',
        summary: 'Hydronephrosis not commented.',
        reasoning: 'Hydronephrosis not commented.\n\nClinical Context: Flank pain.\n\nAction: Comment on the collecting system.',
      },
    ],
    [
      'obvious: no finding gives the default summary',
      'obvious_agent-2-1',
      { title: 'Obvious Findings', color: 'yellow', sentence: 'Kidneys', section: 'FINDINGS', summary: 'An expected finding appears to be missing.', reasoning: 'Clinical Context: Stone' },
    ],
    [
      'comparison: prior and action',
      'comparison_agent-3-0',
      {
        title: 'Comparison Issue',
        color: 'orange',
        sentence: 'Cyst measures 5 mm.',
        section: 'FINDINGS',
        summary: 'No comparison with the prior scan.',
        reasoning: 'No comparison with the prior scan.\n\nPrior Finding: 3 mm cyst in 2024.\n\nAction: State the interval change.',
      },
    ],
    [
      'standard: the standard not applied',
      'standard_agent-4-0',
      {
        title: 'Standards Compliance',
        color: 'yellow',
        sentence: 'Renal cyst.',
        section: 'FINDINGS',
        summary: 'Bosniak not applied',
        reasoning: 'Applicable Standard: Bosniak\n\nClinical Context: Incidental.\n\nCysts are graded.',
      },
    ],
    [
      'standard: valid but standard_applied false still flags',
      'standard_agent-4-1',
      { title: 'Standards Compliance', color: 'yellow', sentence: 'Renal cyst.', section: 'FINDINGS', summary: 'Grade missing.', reasoning: 'Grade missing.' },
    ],
    [
      'standard: nothing said gives both defaults',
      'standard_agent-4-3',
      {
        title: 'Standards Compliance',
        color: 'yellow',
        sentence: '',
        section: 'FINDINGS',
        summary: 'An applicable grading standard is missing.',
        reasoning: 'Medical standards may not be properly applied.',
      },
    ],
    [
      'critical: falls back on IMPRESSION',
      'critical_agent-5-0',
      {
        title: 'Critical Pathology',
        color: 'red',
        sentence: 'Midline shift of 6 mm.',
        section: 'IMPRESSION',
        summary: 'Midline shift',
        reasoning: 'Midline shift\n\nEscalation Gap: Not communicated.\n\nAction: Call the referrer.',
      },
    ],
    [
      'critical: underscored keys, empty gap left out',
      'critical_agent-5-1',
      { title: 'Critical Pathology', color: 'red', sentence: 'Pneumothorax.', section: 'IMPRESSION', summary: 'Pneumothorax', reasoning: 'Pneumothorax\n\nAction: Inform; Document' },
    ],
    [
      'action plan: numbered action in any case',
      'action_plan-6-0-1',
      {
        title: 'Recommended Action',
        color: 'yellow',
        sentence: '',
        section: 'ADVICE',
        summary: 'Follow-up ultrasound in 6 months.',
        reasoning: 'Follow-up ultrasound in 6 months.',
      },
    ],
  ])('%s', (_name, id, expected) => {
    expect(pick(id)).toEqual(expected);
  });

  it('a default summary alone keeps no flag: its reasoning or sentence must say something', () => {
    expect(byId.has('comparison_agent-3-1')).toBe(false);
    expect(byId.has('clash_agent-0-2')).toBe(false);
  });

  it('gives nothing for no answer, unknown agents or results of the wrong shape', () => {
    expect(buildReportFlags(undefined)).toEqual([]);
    expect(buildReportFlags([{ agent_name: 'expectation_agent', results: [{ sentence: 'Cyst present.', reason: 'x' }] }])).toEqual([]);
    expect(buildReportFlags([{ agent_name: 'clash_agent', results: [null, 'x', [1]] }] as AgentOutput[])).toEqual([]);
  });
});
