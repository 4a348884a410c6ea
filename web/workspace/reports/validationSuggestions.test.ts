import { describe, expect, it, vi } from 'vitest';
import { agentCardStyle, buildValidationSuggestions, suggestionId } from './validationSuggestions';

const out = (agent_name: string, results: unknown[]) => ({ agent_name, results });

describe('buildValidationSuggestions per agent', () => {
  it.each<[string, ReturnType<typeof out>[], Array<Record<string, unknown>>]>([
    ['a valid missing descriptor and an expectation give nothing', [out('missing_desc_agent', [{ Sentence: 'x', Validity: 'Valid' }]), out('expectation_agent', [{ a: 1 }])], []],
    [
      'action plan: one card per numbered action, item index the number less one',
      [out('action_plan', [{ 'Action 1': 'Add size.', 'action 2': 'Compare.', 'Action 3': '', Other: 'x' }])],
      [
        { title: 'Recommended Action', subject: '', explanation: 'Add size.', itemIndex: 0 },
        { title: 'Recommended Action', explanation: 'Compare.', itemIndex: 1 },
      ],
    ],
    ['standard applied gives no card', [out('standard_agent', [{ Validity: 'Invalid', standard_applied: true, finding: 'x' }])], []],
    [
      'standards issue joins its parts with blank lines',
      [out('standard_agent', [{ VALIDITY: 'invalid', finding: 'Cyst', applicable_standards: 'Bosniak', reason: 'No class', comment: '' }])],
      [{ title: 'Standards Issue', subject: 'Medical Standards', explanation: 'Finding: Cyst\n\nApplicable Standard: Bosniak\n\nNo class' }],
    ],
    ['clash with all fields empty gives nothing', [out('clash_agent', [{ sentence: '', reason: '', explanation: '', action: '' }])], []],
    [
      'clash with only a reason',
      [out('clash_agent', [{ reason: 'Side mismatch' }])],
      [{ title: 'Clash Detection', subject: 'Side mismatch', explanation: 'Reason: Side mismatch', clashData: { reason: 'Side mismatch', sentence: '', explanation: '' } }],
    ],
    [
      'missing descriptors as a list; a missing list gives the stock line',
      [out('missing_desc_agent', [{ sentence: 'A cyst.', Missing_descriptor: ['size', 'margin'] }, { Validity: 'Invalid' }])],
      [
        { subject: 'A cyst.', explanation: 'Missing descriptors: size, margin', itemIndex: 0 },
        { subject: 'Descriptor Issue', explanation: 'Some pathology descriptors may be missing from the findings.', itemIndex: 1 },
      ],
    ],
    [
      'obvious, comparison and critical with their fallbacks',
      [out('obvious_agent', [{}]), out('comparison_agent', [{ issue: 'No prior', Action: 'Compare' }]), out('critical_agent', [{ 'Critical Finding': 'Bleed', Escalation_Gap: 'Not called' }])],
      [
        { agent_name: 'critical_agent', title: 'Critical Pathology', subject: 'Bleed', explanation: 'Escalation Gap: Not called', originalIndex: 2 },
        { agent_name: 'obvious_agent', subject: 'Expected Finding', explanation: 'This finding is typically expected in this case.' },
        { agent_name: 'comparison_agent', subject: 'No prior', explanation: 'Action: Compare' },
      ],
    ],
    ['results that are not objects and outputs without a list are skipped', [out('critical_agent', ['x', null, 3]), { agent_name: 'clash_agent', results: 'no' } as never], []],
  ])('%s', (_name, outputs, cards) => {
    const got = buildValidationSuggestions(outputs);
    expect(got.length).toBe(cards.length);
    cards.forEach((c, i) => expect(got[i]).toMatchObject(c));
  });

  it('moves clash and critical cards to the front in their own order', () => {
    const got = buildValidationSuggestions([
      out('missing_desc_agent', [{ Validity: 'Invalid' }]),
      out('critical_agent', [{}]),
      out('comparison_agent', [{}]),
      out('clash_agent', [{ reason: 'r' }]),
    ]);
    expect(got.map(suggestionId)).toEqual(['critical_agent-1-0', 'clash_agent-3-0', 'missing_desc_agent-0-0', 'comparison_agent-2-0']);
  });

  it('warns of legacy agents and gives them no cards', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(buildValidationSuggestions([out('differential_diagnosis', [{ Validity: 'Invalid' }])])).toEqual([]);
    expect(warn).toHaveBeenCalledWith('Legacy agent differential_diagnosis detected. Consider updating to new agent names.');
    warn.mockRestore();
  });
});

describe('agentCardStyle', () => {
  it.each([
    ['obvious_agent', 'Obvious Findings', 'orange'],
    ['critical_agent', 'Validation', 'red'],
    ['clash_agent', 'Clash Detection', 'red'],
    ['standard_agent', 'Standards Compliance', 'yellow'],
    ['something_new', 'Validation', 'red'],
  ])('%s', (agent, title, colour) => {
    expect(agentCardStyle(agent)).toEqual({ title, colour });
  });
});
