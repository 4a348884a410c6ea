// The surgical regeneration's answer: the instruction is read as additions, removals and
// replacements of finding lines; FINDINGS (or OBSERVATIONS) takes them, and IMPRESSION is
// restated when the findings it sums up changed. An instruction to rewrite the whole report
// answers "clean_report" (a full rebuild follows on the page's side).
import { asLine, closestLine, readsAbnormal, sectionOf, withSectionBody, words } from '../reportText.mjs';

const FINDINGS = ['FINDINGS', 'OBSERVATIONS', 'OBSERVATION', 'REPORT'];
const IMPRESSION = ['IMPRESSION', 'CONCLUSION', 'OPINION'];
const MAX_INSTRUCTION = 4000;

const WHOLE = /\b(?:rewrite|redo|regenerate|restructure|start over|reformat)\b.{0,40}\b(?:whole|entire|full|complete|all|everything|report)\b|\bclean (?:up )?(?:the )?report\b/i;
const REBUILD = /\bfull rebuild\b|\brebuild the report\b/i;
const REMOVE = /^(?:please\s+)?(?:remove|delete|take out|drop|omit)\s+(?:the\s+)?(?:line\s+)?(?:about\s+|saying\s+)?(.+)$/i;
const REPLACE = /^(?:please\s+)?(?:replace|change)\s+(.+?)\s+(?:with|to|into)\s+(.+)$/i;
const ADD = /^(?:please\s+)?(?:add|include|insert|mention|also mention|also add)\s+(?:that\s+)?(?:there is\s+)?(.+)$/i;
const STOP = new Set('a an the of in on at to and or is are was with there that this left right both mm cm'.split(' '));

const content = (text) => words(text).filter((w) => !STOP.has(w) && !/^\d+$/.test(w)).map((w) => w.replace(/s$/, ''));
const trimBody = (lines) => {
  const out = [...lines];
  while (out.length > 0 && out.at(-1).trim() === '') out.pop();
  return out;
};

function applyClause(body, clause) {
  const remove = REMOVE.exec(clause);
  if (remove) {
    const wanted = content(remove[1]);
    const best = closestLine(body, wanted, content);
    return best >= 0 ? body.filter((_, i) => i !== best) : body;
  }
  const replace = REPLACE.exec(clause);
  if (replace) {
    const from = replace[1].toLowerCase();
    const i = body.findIndex((l) => l.toLowerCase().includes(from));
    if (i < 0) return body;
    const at = body[i].toLowerCase().indexOf(from);
    const next = body.slice();
    next[i] = asLine(body[i].slice(0, at) + replace[2] + body[i].slice(at + from.length));
    return next;
  }
  const add = ADD.exec(clause);
  const line = asLine(add ? add[1] : clause);
  return line === '' || body.some((l) => l.trim() === line) ? body : [...body, line];
}

/** What the surgical stream answers for this report text and instruction. */
export function surgicalAnswer(text, instruction) {
  const said = String(instruction).slice(0, MAX_INSTRUCTION).trim();
  if (REBUILD.test(said)) return { path: 'full_rebuild', sections: [], text };
  if (WHOLE.test(said)) return { path: 'clean_report', sections: [], text };
  const findings = sectionOf(text, FINDINGS);
  if (!findings) return { path: 'clean_report', sections: [], text };

  const oldBody = trimBody(findings.lines);
  let body = oldBody.filter((l) => l.trim() !== '');
  for (const clause of said.split(/[;\n]+|\.\s+|\band then\b/i).map((c) => c.trim().replace(/\.$/, '')).filter(Boolean)) body = applyClause(body, clause);
  const sections = [];
  let out = text;
  if (body.join('\n') !== oldBody.filter((l) => l.trim() !== '').join('\n')) {
    sections.push({ section: findings.name, content: body.join('\n') });
    out = withSectionBody(out, findings.name, body);
  }

  // IMPRESSION sums up what the findings state as abnormal.
  const impression = sectionOf(out, IMPRESSION);
  if (impression && sections.length > 0) {
    const old = trimBody(impression.lines).filter((l) => l.trim() !== '');
    const abnormal = body.filter(readsAbnormal);
    const brain = /\b(?:brain|intracranial|ventricles)\b/i.test(text);
    const stated = abnormal.length > 0 ? abnormal : old.some(readsAbnormal) ? [brain ? 'No acute intracranial abnormality.' : 'No acute abnormality.'] : old;
    if (stated.join('\n') !== old.join('\n')) {
      sections.push({ section: impression.name, content: stated.join('\n') });
      out = withSectionBody(out, impression.name, stated);
    }
  }
  return { path: 'surgical', sections, text: out };
}

/** The stream's events for one answer. */
export function surgicalEvents(id, answer) {
  if (answer.path !== 'surgical') {
    return [
      { event: 'change_analysis', data: { execution_path: answer.path, affected_sections: [] } },
      { event: 'done', data: { report_id: id } },
    ];
  }
  return [
    { event: 'change_analysis', data: { execution_path: 'surgical', affected_sections: answer.sections.map((s) => s.section) } },
    ...answer.sections.map((s) => ({ event: 'section_complete', data: s })),
    ...(answer.sections.length > 0 ? [{ event: 'node_complete', node: 'format_and_store', data: { restructure_report: answer.text } }] : []),
    { event: 'done', data: { report_id: id } },
  ];
}
