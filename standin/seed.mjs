// Data every stand-in loads on start. Passwords are for the local stand-ins only.
export const seedUsers = [
  {
    uid: 'uid-radiologist-1',
    email: 'radiologist@quorel.test',
    password: 'radiologist-pass',
    name: 'Dr. Asha Rao',
    role: 'radiologist',
    specialization: 'Neuroradiology',
    region: 'IN',
  },
  {
    uid: 'uid-qc-1',
    email: 'qc@quorel.test',
    password: 'qc-reviewer-pass',
    name: 'Quinn Reviewer',
    role: 'qc_reviewer',
    specialization: 'Quality control',
    region: 'IN',
  },
  {
    uid: 'uid-admin-1',
    email: 'admin@quorel.test',
    password: 'admin-pass',
    name: 'Ada Admin',
    role: 'admin',
    specialization: 'Administration',
    region: 'IN',
  },
];

export const seedStudies = [
  { id: 1, study_name: 'MRI Brain', modality: 'MRI' },
  { id: 2, study_name: 'CT Chest', modality: 'CT' },
  { id: 3, study_name: 'USG Abdomen', modality: 'USG' },
];

const FIVE = ['History', 'Protocol', 'Observations', 'Impression', 'Advice'];

// Owned by the radiologist.
export const seedTemplates = [
  { name: 'MRI Brain routine', study_fk: 1, description: 'Routine brain MRI', sections: FIVE, protocol: 'Axial T1, T2, FLAIR, DWI', is_default: true },
  { name: 'CT Chest plain', study_fk: 2, description: 'Plain chest CT', sections: ['History', 'Technique', 'Findings', 'Impression'], protocol: null, is_default: false },
  { name: 'USG Abdomen', study_fk: 3, description: 'Whole abdomen ultrasound', sections: ['Observations', 'Impression'], protocol: null, is_default: false },
];

export const seedSystemTemplates = [
  { name: 'System MRI Spine', study_fk: 1, description: 'Spine MRI', sections: FIVE, protocol: 'Sagittal T1, T2', is_default: false },
  { name: 'System CT Head', study_fk: 2, description: 'Non-contrast CT head', sections: ['History', 'Findings', 'Impression'], protocol: null, is_default: false },
];

// The seeded radiologist's report archive, laid when the back-end starts on an empty store.
export { seedReportArchive } from './backend/seedArchive.mjs';
// The seeded QC reviewer's past reviews, laid when the back-end starts on an empty store.
export { seedQcReviews } from './backend/seedQc.mjs';
export { seedLibrary } from './backend/library-seed.mjs';
// The insights data set: a QC team's reports and reviews over thirteen weeks.
export { seedInsights, INSIGHT_USERS } from './backend/seedInsights.mjs';
