// The report pipeline's event streams: generation, the two resumes after an interrupt, and the
// three regenerations. Each answer is "data: {json}" lines. Without a script a stream plays the
// pipeline on a draft written from the dictation (the request's, else the stored report's):
// patient and study read from it, the best fitting template, its sentences as the observations.
// With QUOREL_STANDIN_INTERRUPTS=1 (script/run sets it) the pipeline also asks as the real one
// does: the details form when the dictation gives neither age nor gender, the template panel for
// a named study that no template fits. Selecting template 0 ("Skip and Open Blank") writes the
// findings without template sections.
// Tests script the next answers of a stream through
// POST /api/test/streams/script (loopback only, like the whole stand-in):
//   { stream: "generate-report-stream" (last path segment) | "*", times?: 1,
//     preset?: "pipeline" | "template_selection" | "missing_details" | "error" | "no_terminal" | "silence",
//     events?: [event | {"$raw": text} | {"$pause": ms} | {"$silence": true}],
//     crlf?: false, chunkSize?: 0 (split every write into pieces this long), gapMs?: 2, status?: 200, body? }
// The text "$REPORT_ID" anywhere in a scripted event becomes the stream's report id.
import { HttpError } from '../../lib/service.mjs';
import { reportStore } from './reports.mjs';
import { surgicalAnswer, surgicalEvents } from './regeneration.mjs';
import { sleep } from '../scriptedFaults.mjs';

const GEN = '/api/v3/report-generation';
const REGEN_V2 = '/api/v2/report-regeneration';
const REGEN_V3 = '/api/v3/report-regeneration';

// With no study in the dictation the pipeline assumes a plain brain CT, as it always has.
const STUDY = 'CT Brain Plain';
const TEMPLATE = { id: 1, name: 'CT Brain Standard', mod_study_name: STUDY, selector_confidence: 0.92 };
const SHELL = `${STUDY.toUpperCase()}\n\nHISTORY:\nHeadache.\n\nTECHNIQUE:\nAxial sections without contrast.`;
const LINES = ['Ventricles are normal in size.', 'No midline shift.', 'Grey-white differentiation is preserved.'];
const IMPRESSION = 'IMPRESSION:\nNo acute intracranial abnormality.\n\nADVICE:\nClinical correlation.';
export const PIPELINE_REPORT = `${SHELL}\n\nOBSERVATIONS:\n${LINES.join('\n')}\n\n${IMPRESSION}`;

// ---- the draft the pipeline writes from a dictation -------------------------------------
// Dictation is user text: everything below works on bounded input with linear scans and
// regular expressions whose repeats are bounded or cannot overlap.

export const MAX_TRANSCRIPT = 200000;
const MAX_LINES = 200;
const MAX_PHRASE = 300;
const NO_HISTORY = 'Not provided.';
const ADVICE = 'Clinical correlation.';

const MODALITIES = [
  { label: 'CT', forms: ['ct', 'cat scan', 'computed tomography', 'ncct', 'cect', 'hrct'] },
  { label: 'MRI', forms: ['mri', 'magnetic resonance', 'mr imaging'] },
  { label: 'X-Ray', forms: ['x ray', 'xray', 'xr', 'radiograph', 'radiographs', 'radiography', 'cxr'] },
  { label: 'USG', forms: ['ultrasound', 'usg', 'sonography', 'sonogram', 'ultrasonography'] },
];

const PARTS = [
  { key: 'spine', label: 'Cervical Spine', forms: ['cervical spine', 'c spine'] },
  { key: 'spine', label: 'Thoracic Spine', forms: ['thoracic spine', 'dorsal spine', 'd spine'] },
  { key: 'spine', label: 'Lumbar Spine', forms: ['lumbar spine', 'lumbosacral spine', 'ls spine', 'l spine'] },
  { key: 'spine', label: 'Whole Spine', forms: ['whole spine'] },
  { key: 'spine', label: 'Spine', forms: ['spine', 'spinal'] },
  { key: 'brain', label: 'Brain', forms: ['brain', 'head', 'cranial', 'intracranial'] },
  { key: 'chest', label: 'Chest', forms: ['chest', 'thorax', 'thoracic', 'lung', 'lungs', 'cxr'] },
  { key: 'abdomen', label: 'Abdomen and Pelvis', forms: ['abdomen and pelvis', 'abdomen pelvis'] },
  { key: 'abdomen', label: 'Abdomen', forms: ['whole abdomen', 'abdomen', 'abdominal'] },
  { key: 'pelvis', label: 'Pelvis', forms: ['pelvis', 'pelvic'] },
  { key: 'neck', label: 'Neck', forms: ['neck'] },
  { key: 'thyroid', label: 'Thyroid', forms: ['thyroid'] },
  { key: 'kidney', label: 'KUB', forms: ['kub', 'kidney', 'kidneys', 'renal'] },
  ...['knee', 'shoulder', 'hip', 'ankle', 'wrist', 'elbow'].map((w) => ({ key: w, label: w[0].toUpperCase() + w.slice(1), forms: [w, `${w}s`], sided: true })),
];

const NORMAL_LINES = {
  brain: LINES,
  chest: ['Both lung fields are clear.', 'No pleural effusion.', 'Cardiac size is normal.'],
  abdomen: ['Liver, spleen and pancreas are normal.', 'Both kidneys are normal in size.', 'No free fluid.'],
  pelvis: ['Urinary bladder is normal.', 'No pelvic mass.', 'No free fluid.'],
  spine: ['Vertebral alignment is maintained.', 'Vertebral body heights are preserved.', 'No cord compression.'],
  kidney: ['Both kidneys are normal in size and position.', 'No calculus or hydronephrosis.', 'Urinary bladder is normal.'],
};
const JOINT_LINES = ['No fracture or dislocation.', 'Joint space is preserved.', 'No joint effusion.'];
const OTHER_LINES = ['No focal abnormality is seen.', 'Visualised structures are unremarkable.'];

// Forms by their first word, longest first, so "lumbar spine" wins over "spine".
function indexForms(entries) {
  const index = new Map();
  for (const entry of entries) {
    for (const form of entry.forms) {
      const words = form.split(' ');
      if (!index.has(words[0])) index.set(words[0], []);
      index.get(words[0]).push({ words, entry });
    }
  }
  for (const list of index.values()) list.sort((a, b) => b.words.length - a.words.length);
  return index;
}
const MODALITY_INDEX = indexForms(MODALITIES);
const PART_INDEX = indexForms(PARTS);

const words = (text) => text.toLowerCase().split(/[^a-z0-9]+/).filter(Boolean);

/** Every non-overlapping mention of an indexed form: [{at, len, entry}]. */
function mentions(ws, index) {
  const out = [];
  for (let i = 0; i < ws.length; ) {
    const hit = (index.get(ws[i]) ?? []).find((f) => f.words.every((w, k) => ws[i + k] === w));
    if (hit) {
      out.push({ at: i, len: hit.words.length, entry: hit.entry });
      i += hit.words.length;
    } else i += 1;
  }
  return out;
}

const SIDES = { left: 'Left', right: 'Right', bilateral: 'Bilateral', both: 'Bilateral' };
function partOf(ws) {
  const m = mentions(ws, PART_INDEX)[0];
  if (!m) return null;
  const side = m.entry.sided ? SIDES[ws[m.at - 1]] : undefined;
  return { key: m.entry.key, label: side ? `${side} ${m.entry.label}` : m.entry.label };
}

function contrastOf(ws) {
  const plain = ws.includes('plain') || ws.includes('ncct') || ws.some((w, i) => w === 'contrast' && ['non', 'without', 'no'].includes(ws[i - 1]));
  if (plain) return 'Plain';
  return ws.includes('contrast') || ws.includes('cect') ? 'Contrast' : null;
}

/** The study named in the dictation: modality and body part from the sentence that names the modality. */
function studyOf(sentences) {
  let header = null;
  let modality = null;
  for (const s of sentences) {
    const ws = words(s);
    const m = mentions(ws, MODALITY_INDEX)[0];
    if (m) {
      modality = m.entry.label;
      header = ws;
      break;
    }
  }
  let part = header ? partOf(header) : null;
  for (let i = 0; !part && i < sentences.length; i++) part = partOf(words(sentences[i]));
  if (!modality && !part) return null;
  const contrast = header && (modality === 'CT' || modality === 'MRI') ? contrastOf(header) : null;
  const name = [modality, part?.label, contrast].filter(Boolean).join(' ');
  return { name, modality, part: part?.key ?? null, contrast };
}

// ---- patient details

const NUMBER_WORDS = {
  one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, seven: 7, eight: 8, nine: 9, ten: 10, eleven: 11, twelve: 12,
  thirteen: 13, fourteen: 14, fifteen: 15, sixteen: 16, seventeen: 17, eighteen: 18, nineteen: 19,
  twenty: 20, thirty: 30, forty: 40, fifty: 50, sixty: 60, seventy: 70, eighty: 80, ninety: 90,
};
const TENS = 'twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety';
const UNITS = 'one|two|three|four|five|six|seven|eight|nine';
const TEENS = 'ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen';
const AGE_PATTERNS = [
  // "45-year-old", "45 years old", "7 yo", "45 y/o"
  { re: String.raw`\b(\d{1,3})[\s-]{0,2}(?:years?|yrs?|y)[\s./-]{0,3}(?:old|o)\b`, age: 1 },
  // "forty-five year old"
  { re: String.raw`\b((?:${TENS})(?:[\s-](?:${UNITS}))?|${TEENS}|${UNITS})[\s-]{1,2}(?:years?|yrs?)[\s-]{1,2}old\b`, age: 1, spelled: true },
  // "aged 45", "age: 45", "age of 45"
  { re: String.raw`\bage(?:d|\s of|\s?:)?\s{0,3}(\d{1,3})\b`, age: 1 },
  // "50 female", "45/male"
  { re: String.raw`(?<![\d.])\b(\d{1,3})[\s/-]{0,2}(male|female|man|woman|boy|girl)\b`, age: 1, gender: 2 },
  // "F 62", "M/45"
  { re: String.raw`\b([mf])[\s/]{0,2}(\d{1,3})\b`, age: 2, gender: 1 },
  // "62F", "62 / M"
  { re: String.raw`(?<![\d.])\b(\d{1,3})\s{0,2}/?\s{0,2}([mf])\b`, age: 1, gender: 2 },
];
const GENDER_WORDS = { m: 'male', f: 'female', male: 'male', man: 'male', gentleman: 'male', boy: 'male', female: 'female', woman: 'female', lady: 'female', girl: 'female' };
const GENDER_RE = /\b(male|man|gentleman|boy|female|woman|lady|girl)\b/i;
const PRONOUN_RE = /\b(he|she)\b/i;
// What a demographic mention looks like, to strip it from a clause.
const DEMOGRAPHIC_RES = [
  ...AGE_PATTERNS.map((p) => new RegExp(p.re, 'gi')),
  /\b(?:males?|man|gentleman|boys?|females?|woman|lady|girls?|he|she|years?|yrs?|old)\b/gi,
];

const spelledNumber = (text) => text.toLowerCase().split(/[\s-]+/).reduce((n, w) => n + (NUMBER_WORDS[w] ?? 0), 0);

function patientOf(text) {
  let age = null;
  let gender = null;
  for (const p of AGE_PATTERNS) {
    const m = new RegExp(p.re, 'i').exec(text);
    if (!m) continue;
    const n = p.spelled ? spelledNumber(m[p.age]) : Number(m[p.age]);
    if (!(n > 0 && n <= 120)) continue;
    age = n;
    if (p.gender) gender = GENDER_WORDS[m[p.gender].toLowerCase()];
    break;
  }
  const word = GENDER_RE.exec(text);
  if (word) gender = GENDER_WORDS[word[1].toLowerCase()];
  else if (!gender) {
    const pronoun = PRONOUN_RE.exec(text);
    if (pronoun) gender = pronoun[1].toLowerCase() === 'she' ? 'female' : 'male';
  }
  return { age, gender };
}

// ---- sentences

// Spoken punctuation and fillers as a dictation carries them.
function spokenToWritten(text) {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/\b(?:new|next)[ \t]{1,3}(?:line|paragraph)\b/gi, '\n')
    .replace(/\b(?:full[ \t]{1,3}stop|period)\b/gi, '.')
    .replace(/\bcomma\b/gi, ',')
    .replace(/\b(?:u+m+|u+h+|erm|er|a+h+|hmm+)\b,?/gi, ' ')
    .replace(/[ \t\f\v]+/g, ' ')
    .replace(/ (?=[.,;:!?])/g, '')
    .replace(/,(?=[.;:!?])/g, '');
}

const EDGE = new Set([' ', '\t', '\n', ',', '.', ';', ':', '!', '?', '-']);
/** Trims spaces and punctuation from both ends (by hand: a regex anchored at the end rescans runs). */
function trimEdges(text) {
  let a = 0;
  let b = text.length;
  while (a < b && EDGE.has(text[a])) a++;
  while (b > a && EDGE.has(text[b - 1])) b--;
  return text.slice(a, b);
}

function splitSentences(text) {
  const out = [];
  for (const line of text.split('\n')) {
    for (const part of line.split(/(?<=[.!?;])\s/)) {
      const s = trimEdges(part);
      if (/[a-z0-9]/i.test(s)) out.push(s);
    }
  }
  return out;
}

function asLine(text) {
  let s = trimEdges(text).replace(/ ,/g, ',');
  if (s.length > MAX_PHRASE * 10) s = s.slice(0, MAX_PHRASE * 10);
  return `${s[0].toUpperCase()}${s.slice(1)}.`;
}

function asPhrase(text) {
  let s = trimEdges(text);
  if (s.length > MAX_PHRASE) {
    const cut = s.lastIndexOf(' ', MAX_PHRASE);
    s = trimEdges(s.slice(0, cut > 0 ? cut : MAX_PHRASE));
  }
  return s ? asLine(s) : '';
}

// Words that carry no finding of their own in a clause about the patient or the study.
const FILLER_WORDS = new Set(
  ('patient pt is a an the of with and known case referred presenting presents presented this that scan scans study ' +
    'studies report done performed for here has had was who plain contrast non without enhanced post iv intravenous ' +
    'please kindly on in at to as age aged sex gender yrs years year old s y o exam examination imaging left right ' +
    'bilateral both views view images protocol').split(' '),
);
const FINDING_WORDS = new Set('is are was were seen noted shows show normal no not unremarkable measuring measures'.split(' '));

/** Removes demographic mentions, study words and filler words: what is left says something. */
function residue(text) {
  let t = text;
  for (const re of DEMOGRAPHIC_RES) t = t.replace(re, ' ');
  const ws = words(t);
  const covered = new Set();
  for (const index of [MODALITY_INDEX, PART_INDEX]) for (const m of mentions(ws, index)) for (let k = 0; k < m.len; k++) covered.add(m.at + k);
  return ws.filter((w, i) => !covered.has(i) && !FILLER_WORDS.has(w));
}

const mentionsStudy = (text) => mentions(words(text), MODALITY_INDEX).length > 0;
const DEMOGRAPHIC_TESTS = [/\b(?:patient|pt|referred)\b/i, ...DEMOGRAPHIC_RES.map((re) => new RegExp(re.source, 'i'))];
const mentionsPatient = (text) => DEMOGRAPHIC_TESTS.some((re) => re.test(text));
const isMeta = (text) => residue(text).length === 0;

const HISTORY_RE =
  /\b(?:history(?: of|\s?:)|h\/o|complain(?:s|ing|t)? of|c\/o|present(?:s|ed|ing)? with|known case of|k\/c\/o|clinical (?:history|details|indication)|indications?)(?=\W|$)[\s:,-]{0,5}/i;

/** Patient, study, history and observation lines read from a dictation. */
export function readTranscript(transcript) {
  const text = spokenToWritten(String(transcript).slice(0, MAX_TRANSCRIPT));
  const sentences = splitSentences(text);
  const study = studyOf(sentences);
  const patient = patientOf(text);
  let history = '';
  const observations = [];
  let headerSeen = false;
  for (const s of sentences) {
    if (observations.length >= MAX_LINES) break;
    // "45-year-old man with history of headache", "Complains of vomiting"
    const h = HISTORY_RE.exec(s);
    if (h && isMeta(s.slice(0, h.index))) {
      if (!history) history = asPhrase(s.slice(h.index + h[0].length));
      continue;
    }
    // "CT brain for headache", "45 year old male for follow-up"
    const f = /\bfor\b/i.exec(s);
    if (f) {
      const before = s.slice(0, f.index);
      const after = s.slice(f.index + 3);
      // "45 year old man for CT chest" names the study, not the history.
      if ((mentionsStudy(before) || mentionsPatient(before)) && isMeta(before) && !isMeta(after)) {
        if (!history) history = asPhrase(after);
        continue;
      }
    }
    const clauses = s.split(',');
    // "CT brain plain, headache", "7 yo boy, x-ray knee, fall": a short note after the study
    // heading is the history.
    const heading = headerSeen ? -1 : clauses.findIndex((c) => !isMeta(c) || mentionsStudy(c));
    if (heading >= 0 && mentionsStudy(clauses[heading]) && isMeta(clauses[heading])) {
      headerSeen = true;
      const rest = clauses.slice(heading + 1).join(',');
      const ws = words(rest);
      if (!history && ws.length > 0 && ws.length <= 6 && !ws.some((w) => FINDING_WORDS.has(w))) {
        history = asPhrase(rest);
        continue;
      }
    }
    const kept = clauses.filter((c) => !isMeta(c));
    if (kept.length > 0) observations.push(asLine(kept.join(',')));
  }
  return { study, patient, history, observations };
}

// ---- impression

const ABNORMAL_WORDS = new Set(
  ('mild moderate severe lesion lesions mass masses fracture fractures bulge bulges herniation protrusion extrusion ' +
    'hemorrhage haemorrhage bleed hematoma haematoma infarct infarcts infarction nodule nodules cyst cysts calculus ' +
    'calculi stone stones tear thickening enlarged enlargement dilated dilatation dilation collection opacity opacities ' +
    'consolidation effusion edema oedema hypodense hyperdense hypodensity hyperdensity hyperintense hypointense ' +
    'hyperintensity hypointensity tumor tumour abscess narrowing stenosis osteophytes atrophy shift displaced focal ' +
    'suspicious metastasis metastases pneumothorax thrombus occlusion ischemic ischaemic degenerative hydronephrosis ' +
    'fluid').split(' '),
);
const NEGATIONS = new Set(['no', 'not', 'without', 'nil', 'absent', 'negative', 'free']);

/** A finding reads abnormal when it names an abnormality that no nearby negation covers. */
function readsAbnormal(line) {
  const ws = words(line);
  return ws.some((w, i) => ABNORMAL_WORDS.has(w) && !ws.slice(Math.max(0, i - 4), i).some((p) => NEGATIONS.has(p)));
}

function impressionOf(observations, part) {
  const finding = observations.find(readsAbnormal);
  if (!finding) return part === 'brain' ? 'No acute intracranial abnormality.' : 'No acute abnormality.';
  return asLine(finding.replace(/^there (?:is|are) /i, ''));
}

function techniqueOf(study) {
  switch (study.modality) {
    case 'CT':
      return study.contrast === 'Contrast' ? 'Axial sections before and after intravenous contrast.' : 'Axial sections without contrast.';
    case 'MRI':
      return study.contrast === 'Contrast' ? 'Multiplanar, multisequence images before and after intravenous contrast.' : 'Multiplanar, multisequence images.';
    case 'X-Ray':
      return 'Standard radiographic views.';
    case 'USG':
      return 'Real-time grey-scale and colour Doppler ultrasound.';
    default:
      return 'Standard protocol.';
  }
}

// ---- template choice

/** How well a template's name or study names the dictated study: 0 (no) to 1 (modality and body part). */
function matchScore(study, text) {
  const ws = words(text ?? '');
  const modality = mentions(ws, MODALITY_INDEX)[0]?.entry.label ?? null;
  const part = partOf(ws)?.key ?? null;
  const modalityHit = !!study.modality && modality === study.modality;
  const modalityClash = !!study.modality && !!modality && modality !== study.modality;
  if (study.part && part && part !== study.part) return 0;
  if (study.part && part === study.part) return modalityHit ? 1 : modalityClash ? 0.4 : 0.6;
  if (modalityHit) return study.part ? 0.3 : 0.4;
  return 0;
}

const round2 = (n) => Math.round(n * 100) / 100;

/** The caller's or a system template that best fits the study, else the assumed brain template. */
function chooseTemplate(db, uid, study) {
  if (!study) return { ...TEMPLATE };
  const rows = db
    .prepare(
      `SELECT t.id, t.name, t.user_id, s.study_name FROM templates t LEFT JOIN studies s ON s.id = t.study_fk
       WHERE t.is_active = 1 AND (t.user_id = ? OR t.is_system_template = 1) ORDER BY t.id LIMIT 2000`,
    )
    .all(uid);
  let best = null;
  for (const row of rows) {
    const byName = matchScore(study, row.name);
    const byStudy = matchScore(study, row.study_name);
    const score = Math.max(byName, byStudy);
    if (score === 0) continue;
    // Best score, then the better fit of name and study together, then the caller's own; rows come by id.
    const rank = [score, byName + byStudy, row.user_id ? 1 : 0];
    const i = best ? rank.findIndex((v, k) => v !== best.rank[k]) : 0;
    if (!best || (i >= 0 && rank[i] > best.rank[i])) best = { row, score, rank };
  }
  if (!best) return { ...TEMPLATE, mod_study_name: study.name, selector_confidence: 0.1, unmatched: true };
  return { id: best.row.id, name: best.row.name, mod_study_name: study.name, selector_confidence: round2(0.05 + 0.9 * best.score) };
}

/** A template the caller picked, when it is one they can see. */
function pickedTemplate(db, uid, id, study) {
  if (!Number.isInteger(id) || id <= 0) return null;
  const row = db.prepare('SELECT id, name FROM templates WHERE id = ? AND (user_id = ? OR is_system_template = 1)').get(id, uid);
  return row ? { id: row.id, name: row.name, mod_study_name: study?.name ?? STUDY, selector_confidence: 1 } : null;
}

/** The whole draft: what the extractor and selector found and the report's parts, from one dictation. */
export function draftReport(db, uid, transcript, { templateId } = {}) {
  const read = readTranscript(transcript);
  const study = read.study ?? { name: STUDY, modality: 'CT', part: 'brain', contrast: 'Plain' };
  const { unmatched = false, ...template } = pickedTemplate(db, uid, templateId, read.study) ?? chooseTemplate(db, uid, read.study);
  const lines = read.observations.length > 0 ? read.observations : NORMAL_LINES[study.part] ?? (PARTS.find((p) => p.key === study.part)?.sided ? JOINT_LINES : OTHER_LINES);
  const shell = `${study.name.toUpperCase()}\n\nHISTORY:\n${read.history || NO_HISTORY}\n\nTECHNIQUE:\n${techniqueOf(study)}`;
  const observations = `OBSERVATIONS:\n${lines.join('\n')}`;
  const impression = `IMPRESSION:\n${impressionOf(read.observations, study.part)}\n\nADVICE:\n${ADVICE}`;
  const blank = templateId === 0;
  return {
    patient: read.patient,
    study: study.name,
    template,
    // A study was named and no template the caller can see fits it.
    unmatched: unmatched && read.study !== null,
    shell,
    lines,
    observations,
    impression,
    // "Skip and Open Blank": the title and what was dictated, no template sections.
    report: blank ? `${study.name.toUpperCase()}\n\n${lines.join('\n')}` : `${shell}\n\n${observations}\n\n${impression}`,
  };
}

/** The pipeline's own questions, when switched on: [] when it has none for this draft. */
function askedFor(id, transcript, draft, { details = true } = {}) {
  if (process.env.QUOREL_STANDIN_INTERRUPTS !== '1') return [];
  const { age, gender } = draft.patient;
  if (details && age == null && gender == null) return [detailsInterrupt(id, transcript, draft.unmatched ? ['study_name', 'gender'] : ['gender'])];
  if (draft.unmatched) return [templateInterrupt(id, draft.study, [])];
  return [];
}

function pipelineEvents(id, transcript, draft) {
  const { age, gender } = draft.patient;
  return [
    { event: 'report_id', data: { report_id: id } },
    { event: 'node_complete', node: 'routing', data: {} },
    // 0 and "*" are the wire's "unknown" for age and gender.
    { event: 'node_complete', node: 'extractor', data: { patient_metadata: { age: age ?? 0, gender: gender ?? '*' }, template: { mod_study_name: draft.study } } },
    { event: 'node_complete', node: 'select_template', data: { template: draft.template } },
    { event: 'token', data: { node: 'generator', content: transcript.slice(0, 20) } },
    { event: 'report_shell', data: { prose: draft.shell } },
    ...draft.lines.map((content) => ({ event: 'observation_line', data: { content } })),
    { event: 'observations_done', data: { prose: draft.observations } },
    { event: 'impression_advice', data: { prose: draft.impression } },
    { event: 'node_complete', node: 'format_and_store', data: { restructure_report: draft.report } },
    { event: 'done', data: { report_id: id } },
  ];
}

const SCRIPTED_SUGGESTIONS = [
  { id: 1, name: 'CT Brain Standard' },
  { id: 2, name: 'CT Head Trauma' },
];

const templateInterrupt = (id, study = STUDY, suggestions = SCRIPTED_SUGGESTIONS) => ({
  event: 'interrupt',
  data: {
    report_id: id,
    interrupt_data: {
      type: 'template_selection_input',
      filtered_templates: suggestions,
      study_name: study,
      message: '',
      selector_confidence: suggestions.length > 0 ? 0.61 : 0.1,
      selector_reasoning: suggestions.length > 0 ? 'Two templates match the study.' : 'No template fits the study.',
    },
  },
});

const detailsInterrupt = (id, transcript, missing = ['study_name', 'gender']) => ({
  event: 'interrupt',
  data: { report_id: id, interrupt_data: { type: 'age_gender_study_input', missing_fields: missing, current_transcript: transcript } },
});

function substitute(value, id) {
  if (value === '$REPORT_ID') return id;
  if (Array.isArray(value)) return value.map((v) => substitute(v, id));
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, substitute(v, id)]));
  return value;
}

export default function generation({ db }) {
  const store = reportStore(db);
  let scripts = [];

  const takeScript = (name) => {
    const i = scripts.findIndex((s) => s.stream === name || s.stream === '*');
    if (i < 0) return null;
    const s = scripts[i];
    if (--s.times <= 0) scripts.splice(i, 1);
    return s;
  };

  const str = (body, key) => (typeof body[key] === 'string' ? body[key] : '');
  const int = (body, key) => {
    const v = body[key];
    if (!Number.isInteger(v)) throw new HttpError(422, `Invalid ${key}`);
    return v;
  };

  const transcriptOf = (body, key) => {
    const v = str(body, key);
    if (v.length > MAX_TRANSCRIPT) throw new HttpError(422, `${key} too long`);
    return v;
  };
  // The report row follows what the extractor read; what it could not read stays as it was.
  const details = (draft) => ({ title: draft.study, age: draft.patient.age ?? undefined, gender: draft.patient.gender ?? undefined });

  // What a stream does by itself: [report id, events].
  const defaults = {
    'generate-report-stream': (ctx, body) => {
      const transcript = transcriptOf(body, 'transcript_text');
      if (!transcript.trim()) throw new HttpError(422, 'transcript_text required');
      const draft = draftReport(db, ctx.claims.sub, transcript);
      const id = store.create(ctx.claims.sub, { transcript, ...details(draft) });
      const asked = askedFor(id, transcript, draft);
      if (asked.length > 0) return [id, [...pipelineEvents(id, transcript, draft).slice(0, 3), ...asked]];
      return [id, pipelineEvents(id, transcript, draft)];
    },
    'resume-template-selection-stream': (ctx, body) => {
      const id = int(body, 'report_id');
      const { transcript } = store.owned(ctx.claims.sub, id);
      const draft = draftReport(db, ctx.claims.sub, transcript, { templateId: body.selected_template_id });
      const events = pipelineEvents(id, transcript, draft).filter((e) => !['report_id', 'report_shell', 'observation_line', 'observations_done', 'impression_advice'].includes(e.event));
      return [id, events];
    },
    'resume-age-gender-study-stream': (ctx, body) => {
      const id = int(body, 'report_id');
      const row = store.owned(ctx.claims.sub, id);
      const transcript = transcriptOf(body, 'updated_transcript').trim() ? str(body, 'updated_transcript') : row.transcript;
      const draft = draftReport(db, ctx.claims.sub, transcript);
      store.setDetails(id, { transcript, ...details(draft) });
      // The details were just given; only the template can still be asked for.
      const asked = askedFor(id, transcript, draft, { details: false });
      if (asked.length > 0) return [id, [...pipelineEvents(id, transcript, draft).slice(1, 3), ...asked]];
      return [id, pipelineEvents(id, transcript, draft).filter((e) => e.event !== 'report_id')];
    },
    'regenerate-report-stream': (ctx, body) => {
      const id = int(body, 'report_id');
      store.owned(ctx.claims.sub, id);
      return [id, [{ event: 'node_complete', node: 'format_and_store', data: { restructure_report: PIPELINE_REPORT } }, { event: 'done', data: { report_id: id } }]];
    },
    // The instruction rewrites the sections it touches (routes/regeneration.mjs).
    'surgical-regenerate-stream': (ctx, body) => {
      const id = int(body, 'report_id');
      const row = store.owned(ctx.claims.sub, id);
      const instruction = transcriptOf(body, 'user_input');
      const text = store.wire(row).latest_version?.restructure_report ?? '';
      return [id, surgicalEvents(id, surgicalAnswer(text, instruction))];
    },
    'full-regenerate-stream': (ctx, body) => {
      const id = int(body, 'report_id');
      const { transcript } = store.owned(ctx.claims.sub, id);
      const draft = draftReport(db, ctx.claims.sub, transcript, { templateId: body.template_id });
      // The assumed template of a draft that fits none is no stored row: the version keeps its own.
      const real = db.prepare('SELECT 1 FROM templates WHERE id = ? AND (user_id = ? OR is_system_template = 1)').get(draft.template.id, ctx.claims.sub);
      return [id, pipelineEvents(id, transcript, draft).filter((e) => e.event !== 'report_id'), real ? draft.template.id : undefined];
    },
  };

  async function stream(name, ctx) {
    const body = ctx.json();
    const script = takeScript(name);
    if (script?.status && script.status !== 200) {
      return { status: script.status, body: script.body ?? { detail: 'Scripted failure' } };
    }
    // The full rebuild also answers the template it rebuilt with.
    let [id, events, templateId] = defaults[name](ctx, body);
    const finalText = events.find((e) => e.node === 'format_and_store')?.data?.restructure_report;
    if (script) {
      const transcript = str(body, 'transcript_text') || str(body, 'updated_transcript');
      const preset = script.preset ?? (script.events ? null : 'pipeline');
      if (preset === 'template_selection') events = [events[0], templateInterrupt(id)];
      else if (preset === 'missing_details') events = [events[0], detailsInterrupt(id, transcript)];
      else if (preset === 'error') events = [events[0], { event: 'error', message: 'Pipeline failed' }];
      else if (preset === 'no_terminal') events = events.slice(0, -1);
      else if (preset === 'silence') events = [events[0], { $silence: true }];
      if (script.events) events = substitute(script.events, id);
    }
    // The pipeline stores what it wrote, as the real one does at format_and_store.
    if (finalText && events.some((e) => e.node === 'format_and_store')) store.setLatestText(id, finalText, { templateId });

    const eol = script?.crlf ? '\r\n' : '\n';
    const chunk = script?.chunkSize ?? 0;
    const gap = script?.gapMs ?? 2;
    const res = ctx.res;
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    // When the first writes left, for timing what the client does after them (in the log).
    ctx.entry.sent = [];
    const write = async (text) => {
      if (ctx.entry.sent.length < 16) ctx.entry.sent.push(Date.now());
      if (!chunk) {
        res.write(text);
      } else {
        for (let i = 0; i < text.length && !res.destroyed; i += chunk) {
          res.write(text.slice(i, i + chunk));
          await sleep(gap, res);
        }
      }
      await sleep(gap, res);
    };
    for (const e of events) {
      if (res.destroyed) return;
      if (e && typeof e === 'object' && '$pause' in e) await sleep(Number(e.$pause) || 0, res);
      else if (e && typeof e === 'object' && '$silence' in e) return new Promise((r) => res.once('close', r));
      else if (e && typeof e === 'object' && '$raw' in e) await write(String(e.$raw));
      else await write(`data: ${JSON.stringify(e)}${eol}${eol}`);
    }
    res.end();
  }

  const routes = {
    'POST /api/test/streams/script': {
      public: true,
      handler: (ctx) => {
        const b = ctx.json();
        if (typeof b.stream !== 'string' || !(b.stream === '*' || b.stream in defaults)) throw new HttpError(422, 'Unknown stream');
        if (b.events !== undefined && !Array.isArray(b.events)) throw new HttpError(422, 'events must be a list');
        scripts.push({ ...b, times: Number.isInteger(b.times) && b.times > 0 ? b.times : 1 });
        return { status: 200, body: { ok: true, pending: scripts.length } };
      },
    },
    'POST /api/test/streams/clear': {
      public: true,
      handler: () => {
        scripts = [];
        return { status: 200, body: { ok: true } };
      },
    },
  };
  for (const [name, base] of [
    ['generate-report-stream', GEN],
    ['resume-age-gender-study-stream', GEN],
    ['resume-template-selection-stream', GEN],
    ['regenerate-report-stream', REGEN_V2],
    ['surgical-regenerate-stream', REGEN_V3],
    ['full-regenerate-stream', REGEN_V3],
  ]) {
    routes[`POST ${base}/${name}`] = (ctx) => stream(name, ctx);
  }
  // The report editor's whole-report fallback: rebuilt from what was dictated, with the given
  // template, stored and answered in one piece.
  routes[`POST ${REGEN_V2}/regenerate-report`] = (ctx) => {
    const body = ctx.json();
    const id = int(body, 'report_id');
    const { transcript } = store.owned(ctx.claims.sub, id);
    const draft = draftReport(db, ctx.claims.sub, transcript, { templateId: body.template_id });
    const text = pipelineEvents(id, transcript, draft).find((e) => e.node === 'format_and_store')?.data?.restructure_report ?? '';
    store.setLatestText(id, text);
    return { status: 200, body: { restructure_report: text } };
  };
  return { routes };
}
