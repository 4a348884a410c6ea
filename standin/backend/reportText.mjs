// Report text as the stand-in's validator and regeneration read it: sections by their headers,
// finding lines, and whether a line states a finding or its absence. Report text is user text:
// every scan here is linear, every pattern bounded.

export const MAX_REPORT = 200000;

/** A section header: a short line of capitals and a few signs, one final ":" allowed. */
export function isHeader(line) {
  const t = line.trim().replace(/:$/, '');
  return t.length >= 3 && /[A-Z]/.test(t) && /^[A-Z\s/:&()-]+$/.test(t);
}

const key = (line) => line.trim().replace(/:$/, '').toUpperCase();

/** The sections in order: {name, header (line index), lines (body lines)}; lines before the first header have name "". */
export function sections(text) {
  const lines = String(text).slice(0, MAX_REPORT).split('\n');
  const out = [{ name: '', header: -1, lines: [] }];
  lines.forEach((line, i) => {
    if (isHeader(line)) out.push({ name: key(line), header: i, lines: [] });
    else out.at(-1).lines.push(line);
  });
  return out;
}

/** The first section named one of `names` (in that order of preference). */
export function sectionOf(text, names) {
  const all = sections(text);
  for (const name of names) {
    const s = all.find((x) => x.name === name);
    if (s) return s;
  }
  return null;
}

/** The text with the named section's body replaced by `body` lines (the blank line before the next header kept). */
export function withSectionBody(text, name, body) {
  const lines = String(text).split('\n');
  const s = sections(text).find((x) => x.name === name);
  if (!s) return text;
  const end = s.header + 1 + s.lines.length;
  const trailing = s.lines.length > 0 && s.lines.at(-1).trim() === '' && end < lines.length ? [''] : [];
  return [...lines.slice(0, s.header + 1), ...body, ...trailing, ...lines.slice(end)].join('\n');
}

export const words = (text) => String(text).toLowerCase().split(/[^a-z0-9]+/).filter(Boolean);

/** The index of the first of `lines` sharing the most of the words `wanted` (by `contentOf`); -1 if none shares one. */
export function closestLine(lines, wanted, contentOf) {
  let best = -1;
  let score = 0;
  lines.forEach((line, i) => {
    const have = new Set(contentOf(line));
    const n = wanted.filter((w) => have.has(w)).length;
    if (n > score) [best, score] = [i, n];
  });
  return best;
}

const NEGATIONS = new Set(['no', 'not', 'without', 'nil', 'absent', 'negative', 'free', 'resolved']);

/** Whether `term` (words) stands in the line without a negation in the four words before it. */
export function statesTerm(line, term) {
  const ws = words(line);
  const t = words(term);
  for (let i = 0; i + t.length <= ws.length; i++) {
    if (t.every((w, k) => ws[i + k] === w) && !ws.slice(Math.max(0, i - 4), i).some((w) => NEGATIONS.has(w))) return true;
  }
  return false;
}

export const LESIONS = ['cyst', 'nodule', 'mass', 'lesion', 'calculus', 'stone', 'polyp', 'hematoma', 'haematoma'];
const ABNORMAL = [...LESIONS, 'fracture', 'effusion', 'hemorrhage', 'haemorrhage', 'infarct', 'shift', 'pneumothorax', 'consolidation', 'hydronephrosis', 'collection', 'thickening', 'dilatation', 'dilated', 'enlarged'];

/** A line that states an abnormal finding (not its absence). */
export const readsAbnormal = (line) => ABNORMAL.some((w) => statesTerm(line, w));

/** A size such as "5 mm", "1.2 cm", "3x4 cm". */
export const hasSize = (line) => /\b\d{1,4}(?:\.\d{1,3})?\s?(?:x\s?\d{1,4}(?:\.\d{1,3})?\s?)?(?:mm|cm)\b/i.test(line);

/** A sentence as a report line: first letter up, one final full stop. */
export function asLine(text) {
  const t = String(text).trim().replace(/[\s.,;:]+$/, '');
  return t === '' ? '' : `${t[0].toUpperCase()}${t.slice(1)}.`;
}
