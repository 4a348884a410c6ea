// The report validator: checking agents read the caller's stored report and answer with one
// list of results per agent, in the key spellings the real agents use (they vary by agent and
// by result). With `prefer_cached` the last answer for the report is given again.
import { HttpError } from '../../lib/service.mjs';
import { reportStore } from './reports.mjs';
import { LESIONS, asLine, hasSize, readsAbnormal, sectionOf, sections, statesTerm, words } from '../reportText.mjs';

const FINDINGS = ['FINDINGS', 'OBSERVATIONS', 'OBSERVATION', 'REPORT'];
const IMPRESSION = ['IMPRESSION', 'CONCLUSION', 'OPINION'];
const SIDES = { left: 'right', right: 'left' };
const FEMALE_ORGANS = ['uterus', 'ovary', 'ovaries', 'endometrium', 'cervix'];
const MALE_ORGANS = ['prostate', 'testis', 'testes', 'scrotum'];
const CRITICAL = [
  { term: 'midline shift', name: 'Midline shift' },
  { term: 'pneumothorax', name: 'Pneumothorax' },
  { term: 'haemorrhage', name: 'Intracranial haemorrhage' },
  { term: 'hemorrhage', name: 'Intracranial hemorrhage' },
  { term: 'pneumoperitoneum', name: 'Pneumoperitoneum' },
  { term: 'dissection', name: 'Aortic dissection' },
];
const ESCALATED = /\b(?:informed|communicated|discussed with|notified|conveyed|called)\b/i;
const STANDARDS = [
  { when: (l) => statesTerm(l, 'cyst') && /\b(?:renal|kidney)\b/i.test(l), standard: 'Bosniak classification', reason: 'Renal cysts are graded by the Bosniak classification.', mark: /\bbosniak\b/i },
  { when: (l) => statesTerm(l, 'nodule') && /\bthyroid\b/i.test(l), standard: 'ACR TI-RADS', reason: 'Thyroid nodules are scored by TI-RADS.', mark: /\bti-?rads\b/i },
  { when: (l) => statesTerm(l, 'nodule') && /\b(?:lung|pulmonary|lobe)\b/i.test(l), standard: 'Fleischner guidelines', reason: 'Incidental lung nodules are followed up by the Fleischner guidelines.', mark: /\bfleischner\b/i },
];

const textLines = (section) => (section ? section.lines.map((l) => l.trim()).filter((l) => l !== '') : []);

/** The results of every agent for one report text. */
export function validateText(text, { gender: storedGender } = {}) {
  const findings = textLines(sectionOf(text, FINDINGS));
  const impression = textLines(sectionOf(text, IMPRESSION));
  const history = textLines(sectionOf(text, ['HISTORY', 'CLINICAL HISTORY', 'INDICATION'])).join(' ');
  const all = sections(text).flatMap((s) => textLines(s));
  const gender = (storedGender ?? '').toLowerCase() || (/\bfemale\b/i.test(text) ? 'female' : /\bmale\b/i.test(text) ? 'male' : '');

  // Laterality: a finding on one side, the impression naming the same finding on the other.
  const clash = [];
  for (const f of findings.filter(readsAbnormal)) {
    const side = words(f).find((w) => w in SIDES);
    if (!side) continue;
    const terms = words(f).filter((w) => LESIONS.includes(w) || ['kidney', 'lung', 'ovary', 'breast', 'adrenal', 'lobe'].includes(w));
    const other = impression.find((l) => words(l).includes(SIDES[side]) && !words(l).includes(side) && terms.some((t) => words(l).includes(t)));
    if (other) {
      clash.push({
        sentence: other,
        reason: `FINDINGS place it on the ${side}; IMPRESSION says ${SIDES[side]}.`,
        explanation: `Laterality differs between "${f}" and "${other}".`,
        action: `Correct the side in IMPRESSION to ${side}.`,
      });
    }
  }
  const wrongOrgans = gender === 'male' ? FEMALE_ORGANS : gender === 'female' ? MALE_ORGANS : [];
  for (const l of all) {
    const organ = wrongOrgans.find((o) => words(l).includes(o));
    if (organ) clash.push({ Sentence: l, explanation: `The report describes the ${organ} of a ${gender} patient.`, action: ['Check the patient\'s gender', `Remove or correct the ${organ} line`] });
  }

  const lesionLines = findings.filter((l) => LESIONS.some((w) => statesTerm(l, w)));
  const missing = lesionLines.map((l) =>
    hasSize(l) ? { Sentence: l, missing_descriptor: [], Validity: 'Valid' } : { Sentence: l, Missing_descriptor: ['size'], Validity: 'Invalid' },
  );

  const obvious = [];
  if (/\b(?:trauma|fall|injury|rta)\b/i.test(history) && !findings.some((l) => /\bfracture/i.test(l))) {
    obvious.push({ 'Report Section': findings[0] ?? '', 'Missing Finding': 'No comment on fracture.', 'Clinical Context': history, Action: 'State whether a fracture is seen.' });
  }
  if (/\bflank pain|renal colic\b/i.test(history) && !all.some((l) => /\bhydronephrosis\b/i.test(l))) {
    obvious.push({ report_section: findings[0] ?? '', missing_finding: 'Hydronephrosis not commented on.', clinical_context: history, action: 'Comment on the pelvicalyceal systems.' });
  }

  const comparison = [];
  const mentionsPrior = all.find((l) => /\b(?:prior|previous|compared)\b/i.test(l));
  if (mentionsPrior && !all.some((l) => /\b(?:stable|unchanged|increased|decreased|new|interval)\b/i.test(l))) {
    comparison.push({ 'Relevant Finding': mentionsPrior, Issue: 'The prior study is named but the interval change is not stated.', 'Prior Imaging Summary': 'Prior study on file.', action: 'State the interval change.' });
  } else {
    comparison.push({ relevant_finding: '', issue: '', Validity: 'valid' });
  }

  const standard = [];
  for (const l of findings) {
    const s = STANDARDS.find((x) => x.when(l));
    if (s && !s.mark.test(text)) standard.push({ finding: l, applicable_standard: s.standard, clinical_context: history, Validity: 'valid', standard_applied: false, Reasoning: s.reason });
  }

  const critical = [];
  if (!ESCALATED.test(text)) {
    for (const c of CRITICAL) {
      const line = all.find((l) => statesTerm(l, c.term));
      if (!line || critical.some((r) => (r['Report Section'] ?? r.Report_Section) === line)) continue;
      critical.push(
        critical.length === 0
          ? { 'Report Section': line, 'Critical Finding': c.name, 'Escalation Gap': 'Not communicated to the referring clinician.', action: 'Inform the referring clinician and document it.' }
          : { Report_Section: line, Critical_Finding: c.name, Escalation_Gap: 'Not communicated.', Action: ['Inform the clinician', 'Document the call'] },
      );
    }
  }

  const actions = [];
  for (const l of lesionLines) if (!hasSize(l)) actions.push(`Measure and state the size: ${asLine(l)}`);
  for (const r of critical) actions.push(`Escalate: ${r['Critical Finding'] ?? r.Critical_Finding}.`);
  const plan = actions.length === 0 ? [] : [Object.fromEntries(actions.map((a, i) => [i % 2 === 0 ? `Action ${i + 1}` : `action ${i + 1}`, a]))];

  return [
    { agent_name: 'clash_agent', results: clash },
    { agent_name: 'missing_desc_agent', results: missing },
    { agent_name: 'obvious_agent', results: obvious },
    { agent_name: 'comparison_agent', results: comparison },
    { agent_name: 'standard_agent', results: standard },
    { agent_name: 'critical_agent', results: critical },
    { agent_name: 'action_plan', results: plan },
    { agent_name: 'expectation_agent', results: [{ expectation: 'Report structure as expected.', Validity: 'valid' }] },
  ];
}

export default function validator({ db }) {
  const store = reportStore(db);
  // Last answer per report, for `prefer_cached`.
  const cache = new Map();
  return {
    routes: {
      'POST /api/v3/validator/validate-report': (ctx) => {
        const body = ctx.json();
        if (!body || typeof body !== 'object' || !Number.isInteger(body.report_id)) {
          return { status: 422, body: { detail: 'report_id must be an integer' } };
        }
        if ('prefer_cached' in body && typeof body.prefer_cached !== 'boolean') throw new HttpError(422, 'Invalid prefer_cached');
        const row = store.owned(ctx.claims.sub, body.report_id);
        const cacheKey = `${ctx.claims.sub}:${body.report_id}:${row.created_at}`;
        if (body.prefer_cached === true && cache.has(cacheKey)) return { status: 200, body: { agent_outputs: cache.get(cacheKey), cached: true } };
        const text = store.wire(row).latest_version?.restructure_report ?? '';
        const outputs = validateText(text, { gender: row.gender });
        cache.set(cacheKey, outputs);
        return { status: 200, body: { agent_outputs: outputs } };
      },
    },
  };
}
