// The stand-in's QC pipeline: a correction in plain words applied to the named sections of a
// pasted report (add, remove or restate a sentence; replace a phrase), or a full rewrite when the
// correction asks for one, with a checker that compares the findings with the impression.
// Report and correction are user text: bounded input, linear scans, bounded patterns.
import { asLine, closestLine, LESIONS, readsAbnormal, statesTerm, words } from './reportText.mjs';

export const MAX_SOURCE = 200000;
export const MAX_CORRECTION = 4000;

export const QC_HEADERS = ['CLINICAL INDICATION', 'HISTORY', 'TECHNIQUE', 'PROTOCOL', 'VIEW', 'FINDINGS', 'OBSERVATIONS', 'CONCLUSION', 'IMPRESSION', 'ADVICE'];
const HEADER_LINE = new RegExp(`^(${QC_HEADERS.join('|')})\\s*:?\\s*$`, 'i');
const TWIN = { FINDINGS: 'OBSERVATIONS', OBSERVATIONS: 'FINDINGS', CONCLUSION: 'IMPRESSION', IMPRESSION: 'CONCLUSION', TECHNIQUE: 'PROTOCOL', PROTOCOL: 'TECHNIQUE', HISTORY: 'CLINICAL INDICATION', 'CLINICAL INDICATION': 'HISTORY' };
const NAMED = { impression: 'IMPRESSION', conclusion: 'CONCLUSION', findings: 'FINDINGS', observations: 'OBSERVATIONS', advice: 'ADVICE', recommendation: 'ADVICE', history: 'HISTORY', 'clinical indication': 'CLINICAL INDICATION', technique: 'TECHNIQUE', protocol: 'PROTOCOL', view: 'VIEW' };
const SECTION_WORD = Object.keys(NAMED).join('|');

/** The report's sections in order, [{name, body}]; a repeated header keeps its last body. */
export function qcSections(text) {
  const out = new Map();
  let current = null;
  let lines = [];
  const store = () => {
    if (current !== null) out.set(current, lines.join('\n').trim());
  };
  for (const line of String(text).slice(0, MAX_SOURCE).split('\n')) {
    const m = HEADER_LINE.exec(line.trim());
    if (m) {
      store();
      current = m[1].toUpperCase();
      lines = [];
    } else if (current !== null) lines.push(line);
  }
  store();
  return [...out].map(([name, body]) => ({ name, body }));
}

const FULL = /\b(?:full rewrite|rewrite (?:the )?(?:whole|entire|full|complete) report|rewrite everything|start over|rebuild the (?:whole )?report)\b/i;
const SHOULD = new RegExp(`^(?:the\\s+)?(${SECTION_WORD})(?:\\s+section)?\\s+(?:should|must|needs? to)\\s+(?:also\\s+)?(not mention|not say|not include|mention|include|state|say|read|note)\\s+(?:that\\s+)?(.+)$`, 'i');
const WHERE = new RegExp(`\\s+(?:in|to|into|from|under|within)\\s+(?:the\\s+)?(${SECTION_WORD})(?:\\s+section)?$`, 'i');
const REMOVE = /^(?:please\s+)?(?:remove|delete|drop|omit|take out)\s+(?:the\s+)?(?:(?:sentence|line|statement|mention)\s+)?(?:(?:about|of|saying|that says)\s+)?(.+)$/i;
const REPLACE = /^(?:please\s+)?(?:replace|change|correct)\s+(.+?)\s+(?:with|to|into|by)\s+(.+)$/i;
const ADD = /^(?:please\s+)?(?:add|include|insert|mention|note|state)\s+(?:that\s+)?(?:there is\s+)?(.+)$/i;
const NORMAL_SUMMARY = /^(?:no (?:significant|acute) (?:abnormality|findings?)|normal (?:study|examination|scan|chest radiograph)|unremarkable (?:study|examination))/i;
const STOP = new Set('a an the of in on at to and or is are was with there that this these no not'.split(' '));

const content = (text) => words(text).filter((w) => !STOP.has(w)).map((w) => w.replace(/s$/, ''));
const sentencesOf = (body) => body.split('\n').flatMap((line) => line.split(/(?<=\.)\s+/)).map((s) => s.trim()).filter(Boolean);

/** One clause of the correction: {kind: add|remove|replace, target (name or null), text, from?}. */
function readClause(clause) {
  let target = null;
  let text = clause;
  const should = SHOULD.exec(text);
  if (should) {
    const negative = /^not /i.test(should[2]);
    return { kind: negative ? 'remove' : 'add', target: NAMED[should[1].toLowerCase()], text: should[3] };
  }
  const where = WHERE.exec(text);
  if (where) {
    target = NAMED[where[1].toLowerCase()];
    text = text.slice(0, where.index);
  }
  const remove = REMOVE.exec(text);
  if (remove) return { kind: 'remove', target, text: remove[1] };
  const replace = REPLACE.exec(text);
  if (replace) return { kind: 'replace', target, from: replace[1], text: replace[2] };
  const add = ADD.exec(text);
  return { kind: 'add', target, text: add ? add[1] : text };
}

function applyClause(body, c) {
  if (c.kind === 'remove') {
    const wanted = content(c.text);
    const sentences = sentencesOf(body);
    const best = closestLine(sentences, wanted, content);
    if (best < 0) return body;
    const gone = sentences[best];
    const lines = body.split('\n').map((l) => (l.includes(gone) ? l.replace(gone, '').replace(/\s{2,}/g, ' ').trim() : l));
    return lines.filter((l, i) => l !== '' || body.split('\n')[i] === '').join('\n').trim();
  }
  if (c.kind === 'replace') {
    const at = body.toLowerCase().indexOf(c.from.toLowerCase());
    if (at < 0) return body;
    return body.slice(0, at) + c.text.replace(/\.$/, '') + body.slice(at + c.from.length);
  }
  const line = asLine(c.text);
  if (line === '' || sentencesOf(body).some((s) => s.toLowerCase() === line.toLowerCase())) return body;
  // An abnormal finding restates a summary that called the study normal.
  if (c.summary && readsAbnormal(line)) {
    const kept = sentencesOf(body).filter((s) => !NORMAL_SUMMARY.test(s));
    if (kept.length < sentencesOf(body).length) return [...kept, line].join(' ');
  }
  if (body === '') return line;
  return body.includes('\n') ? `${body}\n${line}` : `${body} ${line}`;
}

/** Without a named section: a removal or replacement goes where its words stand, an addition to the findings. */
function whereItApplies(bodies, c) {
  if (c.kind !== 'add') {
    for (const [name, body] of bodies) if (applyClause(body, c) !== body) return name;
  }
  return 'FINDINGS';
}

const KIND_TYPE = { add: 'add_finding', remove: 'remove_finding', replace: 'modify_finding' };

/** Which of the report's sections a target name means: itself, else its twin, else a new one. */
function resolve(sections, target) {
  if (sections.some((s) => s.name === target)) return target;
  if (TWIN[target] && sections.some((s) => s.name === TWIN[target])) return TWIN[target];
  return target;
}

const lesionsIn = (text) => LESIONS.filter((w) => sentencesOf(text).some((s) => readsAbnormal(s) && statesTerm(s, w)));

/** The checker: every lesion the findings state is in the impression, and the other way round. */
function critic(sections) {
  const body = (names) => sections.filter((s) => names.includes(s.name)).map((s) => s.body).join('\n');
  const findings = body(['FINDINGS', 'OBSERVATIONS']);
  const impression = body(['IMPRESSION', 'CONCLUSION']);
  if (!findings || !impression) return [];
  const f = lesionsIn(findings);
  const i = lesionsIn(impression);
  return [
    ...f.filter((w) => !i.includes(w)).map((w) => `The impression does not mention the ${w} described in the findings.`),
    ...i.filter((w) => !f.includes(w)).map((w) => `The impression mentions a ${w} that the findings do not describe.`),
  ];
}

/** The whole answer of one edit: {analysis, sections (all, with changed), result (the done data)}. */
export function qcEdit(source, correction, requestId) {
  const said = String(correction).slice(0, MAX_CORRECTION).trim();
  const before = qcSections(source);
  const escalate = FULL.test(said);
  const clauses = said
    .replace(FULL, '')
    .split(/[;\n]+|\.\s+|\band also\b/i)
    .map((c) => c.trim().replace(/[.,]+$/, '').replace(/^(?:and|then|also|please)\s+/i, ''))
    .filter((c) => c.length > 1)
    .map(readClause);

  const bodies = new Map(before.map((s) => [s.name, s.body]));
  const order = before.map((s) => s.name);
  for (const c of clauses) {
    const name = resolve(before, c.target ?? whereItApplies(bodies, c));
    if (!bodies.has(name)) {
      bodies.set(name, '');
      order.push(name);
    }
    bodies.set(name, applyClause(bodies.get(name), { ...c, summary: name === 'IMPRESSION' || name === 'CONCLUSION' }));
  }
  if (escalate) {
    // A full rewrite restates every section, one sentence a line.
    for (const name of order) bodies.set(name, sentencesOf(bodies.get(name)).map(asLine).join('\n'));
  }
  const sections = order.map((name) => {
    const old = before.find((s) => s.name === name);
    return { name, body: bodies.get(name), changed: !old || old.body !== bodies.get(name) };
  });
  const affected = sections.filter((s) => s.changed).map((s) => s.name);
  const kinds = [...new Set(clauses.map((c) => c.kind))];
  const changeType = escalate ? 'full_rewrite' : affected.length === 0 ? 'no_change' : kinds.length === 1 ? KIND_TYPE[kinds[0]] : 'multiple_edits';
  const executionPath = escalate ? 'full_rebuild' : 'surgical';
  const issues = critic(sections);
  const tags = [...new Set(sections.flatMap((s) => lesionsIn(s.body)))];
  const analysis = {
    change_type: changeType,
    execution_path: executionPath,
    affected_sections: affected,
    reasoning: affected.length === 0 ? 'The correction matches nothing in the report.' : `The correction touches ${affected.join(', ')}.`,
  };
  const result = {
    request_id: requestId,
    sections,
    extras: { change_type: changeType, execution_path: executionPath, ...(escalate ? { reason: 'The correction asks for the whole report to be rewritten.' } : {}) },
    diagnosis_tags: tags.length > 0 ? tags : null,
    critic_passed: issues.length === 0,
    critic_issues: issues,
    escalated_to_full: escalate,
  };
  return { analysis, sections, result };
}
