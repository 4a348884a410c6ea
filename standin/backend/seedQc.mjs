// The seeded QC reviewer's past reviews: a fixed history over the last weeks before the seed
// time, each stored as the full save request the page sends.
import { qcEdit, qcSections } from './qcEdit.mjs';

const DAY = 86400000;
const stamp = (ms) => new Date(ms).toISOString().replace('Z', '');

const CASES = [
  {
    patient: { age: 58, gender: 'M', modality: 'CT', study_name: 'CT Chest Plain', history: 'Chronic cough.', organs: [] },
    source: 'FINDINGS:\nLungs are clear. No pleural effusion.\n\nIMPRESSION:\nNo significant abnormality.',
    correction: 'Add an 8 mm right upper lobe nodule. The impression should mention an indeterminate pulmonary nodule.',
    rejected: [],
  },
  {
    patient: { age: 41, gender: 'F', modality: 'USG', study_name: 'USG Abdomen', history: '', organs: [] },
    source: 'FINDINGS:\nLiver is normal in size. A 6 mm calculus in the gallbladder.\n\nIMPRESSION:\nCholelithiasis.',
    correction: 'Remove the calculus in the gallbladder. Change Cholelithiasis to No significant abnormality.',
    rejected: ['IMPRESSION'],
  },
  {
    patient: { age: 67, gender: 'M', modality: 'MRI', study_name: 'MRI Brain', history: 'Headache.', organs: [] },
    source: 'HISTORY:\nHeadache.\n\nFINDINGS:\nNo acute infarct. Ventricles are normal.\n\nIMPRESSION:\nNormal study.',
    correction: 'Rewrite the whole report.',
    rejected: [],
  },
  {
    patient: { history: '', organs: [] },
    source: 'OBSERVATIONS:\nHeart size is normal.\n\nCONCLUSION:\nNormal chest radiograph.',
    correction: 'Add clinical correlation in the advice.',
    rejected: [],
  },
];

export const SEED_QC_REVIEWS = 12;

/** Lays the reviewer's history with `insert(uid, createdAt, request)`; the same seed gives the same history. */
export function seedQcReviews(insert, { uid, now = Date.now(), count = SEED_QC_REVIEWS } = {}) {
  for (let i = 0; i < count; i++) {
    const c = CASES[i % CASES.length];
    const { result } = qcEdit(c.source, c.correction, `seed-${i + 1}`);
    const source = qcSections(c.source);
    const sections = result.sections.map((s) => {
      const before = source.find((x) => x.name === s.name);
      return c.rejected.includes(s.name) && before ? { ...s, body: before.body, changed: false } : s;
    });
    const createdAt = now - (count - i) * 2.5 * DAY;
    const iteration = {
      index: 1,
      correction: c.correction,
      request_id: result.request_id,
      change_type: result.extras.change_type,
      execution_path: result.extras.execution_path,
      committed_sections: sections,
      rejected_section_names: c.rejected,
      timestamp: new Date(createdAt).toISOString(),
    };
    insert(uid, stamp(createdAt), {
      request_id: result.request_id,
      patient_info: c.patient,
      source_report: c.source,
      original_source_report: c.source,
      edit_dictation: c.correction,
      edited_report: sections.map((s) => `${s.name}:\n${s.body}`).join('\n\n'),
      edited_sections: sections,
      rejected_sections: c.rejected,
      iterations: [iteration],
      diagnosis_tags: result.diagnosis_tags,
      change_type: result.extras.change_type,
      execution_path: result.extras.execution_path,
      critic_passed: result.critic_passed,
      critic_issues: result.critic_issues,
      escalated_to_full: result.escalated_to_full,
    });
  }
}
