// The insights data set: thirteen weeks of a QC team's reports in the reporting system (the
// analytics side) and of the reviews some of them made with the assistant, bridged to a report
// by patient id or by time window, or not at all. A seeded generator makes the same set for the
// same seed time.
const HOUR = 3600000;
const DAY = 24 * HOUR;
const WEEKS = 13;

export const INSIGHT_USERS = [
  ['meera.iyer@dravik.test', 'Meera Iyer', 101, 0],
  ['rohan.das@dravik.test', 'Rohan Das', 102, 9],
  ['kavya.nair@dravik.test', 'Kavya Nair', 103, 4],
  ['arjun.mehta@dravik.test', 'Arjun Mehta', 104, 6],
  ['sana.khan@dravik.test', 'Sana Khan', 105, 2],
  ['vikram.rao@dravik.test', 'Vikram Rao', 106, 10, 0.25],
  ['priya.menon@dravik.test', null, 107, 3],
  ['devansh.gupta@dravik.test', 'Devansh Gupta', 108, 11, 0.08],
  ['ananya.bose@dravik.test', 'Ananya Bose', 109, 7],
  ['farhan.ali@dravik.test', 'Farhan Ali', 110, null],
  ['lakshmi.pillai@dravik.test', 'Lakshmi Pillai', 111, null],
  ['tara.singh@dravik.test', 'Tara Singh', 112, null],
].map(([email, name, facilitatorId, firstUseWeek, assistRate = 0.7]) => ({ email, name, facilitatorId, firstUseWeek, assistRate }));

/**
 * A larger team for load runs: `count` users, first using the assistant in weeks 0 to 7, each
 * assisting on `assistRate` of their later reports.
 */
export function insightUsersOfSize(count, { assistRate = 0.5 } = {}) {
  return Array.from({ length: count }, (_, i) => ({
    email: `qc${String(i + 1).padStart(4, '0')}@dravik.test`,
    name: i % 17 === 0 ? null : `QC User ${i + 1}`,
    facilitatorId: 1000 + i,
    firstUseWeek: i % 9 === 8 ? null : i % 8,
    assistRate,
  }));
}

const CASES = [
  {
    patient: { age: 58, gender: 'M', modality: 'CT', study_name: 'CT Chest Plain', history: 'Chronic cough.', organs: ['lungs'] },
    sections: [
      ['FINDINGS', 'Lungs are clear. No pleural effusion. Mediastinal structures are normal. Heart size is normal.'],
      ['IMPRESSION', 'No significant abnormality in the chest.'],
    ],
    edit: ['FINDINGS', 'An 8 mm nodule in the right upper lobe.'],
    dictation: 'Add an 8 mm right upper lobe nodule.',
    tags: ['pulmonary nodule'],
  },
  {
    patient: { age: 41, gender: 'F', modality: 'USG', study_name: 'USG Abdomen', history: '', organs: ['liver', 'gallbladder'] },
    sections: [
      ['FINDINGS', 'Liver is normal in size and echotexture. A 6 mm calculus in the gallbladder. Common bile duct is not dilated.'],
      ['IMPRESSION', 'Cholelithiasis without cholecystitis.'],
      ['ADVICE', 'Surgical consultation as clinically indicated.'],
    ],
    edit: ['IMPRESSION', 'Single small gallbladder calculus.'],
    dictation: 'Make the impression say single small gallbladder calculus.',
    tags: ['cholelithiasis'],
  },
  {
    patient: { age: 67, gender: 'M', modality: 'MRI', study_name: 'MRI Brain', history: 'Headache for two weeks.', organs: ['brain'] },
    sections: [
      ['HISTORY', 'Headache for two weeks.'],
      ['FINDINGS', 'No acute infarct on diffusion imaging. Ventricles and sulci are normal for age. Scattered white matter hyperintensities.'],
      ['IMPRESSION', 'Mild chronic small vessel ischaemic change. No acute intracranial abnormality.'],
    ],
    edit: ['IMPRESSION', 'Fazekas grade 1 small vessel change.'],
    dictation: 'Grade the small vessel change as Fazekas one.',
    tags: ['small vessel disease', 'headache'],
  },
  {
    patient: null,
    sections: [
      ['OBSERVATIONS', 'Heart size is normal. Both lung fields are clear. Costophrenic angles are sharp.'],
      ['CONCLUSION', 'Normal chest radiograph.'],
    ],
    edit: ['CONCLUSION', 'Clinical correlation advised.'],
    dictation: 'Add clinical correlation.',
    tags: [],
  },
];

const CHANGE_TYPES = ['add_finding', 'modify_finding', 'remove_finding', 'rewrite_impression', 'style_only'];
const PATHS = ['surgical', 'surgical', 'surgical', 'full_rewrite'];
const CRITIC_ISSUES = [
  'Impression does not mention the new finding',
  'Laterality mismatch between findings and impression',
  'Measurement missing units',
  { code: 'template_drift', section: 'ADVICE', detail: 'Section added outside the template' },
];

function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// As Date's toISOString, with each day's date formatted once: a large team's laying writes
// millions of moments.
const dates = new Map();
const p2 = (n) => (n < 10 ? '0' : '') + n;
const iso = (ms) => {
  const t = Math.floor(ms);
  const day = Math.floor(t / DAY);
  let date = dates.get(day);
  if (date === undefined) dates.set(day, (date = new Date(day * DAY).toISOString().slice(0, 11)));
  const r = t - day * DAY;
  const milli = r % 1000;
  return `${date}${p2(Math.floor(r / HOUR))}:${p2(Math.floor(r / 60000) % 60)}:${p2(Math.floor(r / 1000) % 60)}.${milli < 10 ? '00' : milli < 100 ? '0' : ''}${milli}Z`;
};
// A working-hours moment (IST) of the given day.
const workTime = (rand, dayStart) => dayStart + (3.5 + rand() * 11) * HOUR;

const reportText = (sections) => sections.map(([n, b]) => `${n}:\n${b}`).join('\n\n');

// The report as finally submitted, edited more or less heavily by the reporting radiologist.
function submittedSections(rand, sections) {
  const r = rand();
  return sections.map(([n, b]) => {
    if (r < 0.45) return [n, b];
    if (r < 0.75) return [n, b.replace(/\.$/, '') + ' as before.'];
    if (r < 0.9) return [n, b.split('. ')[0] + '. Correlate clinically.'];
    if (r < 0.97) return [n, 'Reported separately after review of priors.'];
    return [n, rand() < 0.5 ? '' : 'Study reported on a different template with the clinical team.'];
  });
}

/** Lays the data set through the given inserts. */
export function seedInsights({ insertReport, insertReview, insertPerson }, { now = Date.now(), seed = 26, users = INSIGHT_USERS } = {}) {
  const rand = random(seed);
  for (const u of users) insertPerson(u);
  const start = now - WEEKS * 7 * DAY;
  let chSeq = 5000;
  users.forEach((u, ui) => {
    const firstUse = u.firstUseWeek === null || u.firstUseWeek === undefined ? null : start + u.firstUseWeek * 7 * DAY + DAY;
    const baseMinutes = 18 + ui * 2.5;
    for (let day = 0; day < WEEKS * 7; day++) {
      const dayStart = start + day * DAY;
      const perDay = Math.floor(rand() * 5) + (day % 7 < 5 ? 2 : 0);
      for (let k = 0; k < perDay; k++) {
        const radSubmit = workTime(rand, dayStart);
        if (radSubmit > now - 5 * 60000) continue;
        const assisted = firstUse !== null && radSubmit > firstUse && rand() < u.assistRate;
        const minutes = Math.max(2, baseMinutes * (assisted ? 0.8 : 1) + (rand() - 0.5) * 12);
        const qcSubmit = Math.min(radSubmit + minutes * 60000, now - 60000);
        const c = CASES[Math.floor(rand() * CASES.length)];
        const patientId = `PID${100000 + Math.floor(rand() * 900000)}`;
        const chId = `CH-${++chSeq}`;
        const submitted = submittedSections(rand, c.sections.map(([n, b]) => [n, b]));
        const edited = c.sections.map(([n, b]) => (n === c.edit[0] ? [n, `${b} ${c.edit[1]}`] : [n, b]));
        insertReport({
          id: chId, order_id: rand() < 0.9 ? `ORD-${chSeq * 7}` : null, facilitator_id: u.facilitatorId, email: u.email,
          rad_submit_at: iso(radSubmit), qc_submit_at: iso(qcSubmit), accepted: rand() < 0.86 ? 1 : 0, patient_id: patientId,
          submitted_text: reportText(assisted ? submitted.map(([n, b], i) => (b === c.sections[i][1] ? edited[i] : [n, b])) : submitted),
        });
        if (!assisted) continue;
        const created = radSubmit + (minutes / 2) * 60000;
        const bridgeRoll = rand();
        const bridge =
          bridgeRoll < 0.55
            ? { ch_report_id: chId, ch_order_id: `ORD-${chSeq * 7}`, patient_id_extracted: patientId, tier: 'tier1_patient_id' }
            : bridgeRoll < 0.8
              ? { ch_report_id: chId, ch_order_id: null, patient_id_extracted: null, tier: 'tier2_time_window' }
              : null;
        const iterations = 1 + Math.floor(rand() * 3);
        const criticPassed = rand() < 0.78;
        const issues = criticPassed ? [] : [CRITIC_ISSUES[Math.floor(rand() * CRITIC_ISSUES.length)]];
        const changeType = CHANGE_TYPES[Math.floor(rand() * CHANGE_TYPES.length)];
        const path = PATHS[Math.floor(rand() * PATHS.length)];
        const rejected = rand() < 0.2 ? [c.sections[c.sections.length - 1][0]] : [];
        const id = `rv-${u.facilitatorId}-${day}-${k}-${Math.floor(rand() * 1e8).toString(16)}`;
        insertReview({
          id, email: u.email, created_at: iso(created), change_type: changeType, execution_path: path, iterations,
          critic_passed: criticPassed ? 1 : 0, escalated: path === 'full_rewrite' ? 1 : 0, ch_report_id: bridge?.ch_report_id ?? null,
          bridge_tier: bridge?.tier ?? null, patient_id: bridge?.patient_id_extracted ?? null,
          detail: {
            patient_info: c.patient,
            bridge,
            diagnosis_tags: c.tags,
            edit_dictation: c.dictation,
            critic_issues: issues,
            edited_report: reportText(edited),
            original_source_report: reportText(c.sections),
            edited_sections: edited.map(([n, b], i) => ({ name: n, body: b, changed: b !== c.sections[i][1] })),
            rejected_sections: rejected,
            iterations: Array.from({ length: iterations }, (_, i) => ({
              index: i + 1, timestamp: iso(created - (iterations - i) * 40000), change_type: changeType, execution_path: path,
              correction: i === 0 ? c.dictation : 'Tighten the wording.', rejected_section_names: i === iterations - 1 ? rejected : [],
            })),
            audit_events: [
              { action: 'review_started', created_at: iso(created - iterations * 60000), payload: {} },
              { action: 'review_saved', created_at: iso(created), payload: { iterations, critic_passed: criticPassed } },
            ],
          },
        });
      }
    }
  });
}
