// The stand-in's clinical library: the study catalogue by modality, system templates for common
// studies, referring physicians with study notes and macros for common pathologies. The system
// templates name body parts that the pipeline's own tests leave unmatched on purpose (no brain,
// chest, spine, knee or abdominal ultrasound), so those keep their expected choices.

const stamp = () => new Date().toISOString().replace('Z', '');

export const LIBRARY_SCHEMA = `
CREATE TABLE IF NOT EXISTS physicians (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  name TEXT NOT NULL,
  sub_specialty TEXT,
  general_notes TEXT,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS physician_study_notes (
  physician_id INTEGER NOT NULL REFERENCES physicians(id) ON DELETE CASCADE,
  study_fk INTEGER NOT NULL,
  note TEXT NOT NULL,
  position INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS macros (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT,
  pathology TEXT NOT NULL,
  standard_description TEXT NOT NULL,
  is_system_macro INTEGER NOT NULL DEFAULT 0,
  referring_physician_fk INTEGER,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS macro_studies (
  macro_id INTEGER NOT NULL REFERENCES macros(id) ON DELETE CASCADE,
  study_fk INTEGER NOT NULL,
  PRIMARY KEY (macro_id, study_fk)
);
CREATE TABLE IF NOT EXISTS template_submissions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  text TEXT,
  files TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL
);
`;

export function ensureLibrarySchema(db) {
  db.exec(LIBRARY_SCHEMA);
}

// Ids 1-3 are the base seed's studies.
export const libraryStudies = [
  [4, 'CT Brain Plain', 'CT'],
  [5, 'CT Abdomen and Pelvis', 'CT'],
  [6, 'CT KUB', 'CT'],
  [7, 'CT Neck', 'CT'],
  [8, 'CT Paranasal Sinuses', 'CT'],
  [9, 'MRI Lumbar Spine', 'MRI'],
  [10, 'MRI Shoulder', 'MRI'],
  [11, 'MRI Pelvis', 'MRI'],
  [12, 'MRI Ankle', 'MRI'],
  [13, 'MRI Knee', 'MRI'],
  [14, 'USG Thyroid', 'USG'],
  [15, 'USG KUB', 'USG'],
  [16, 'USG Pelvis', 'USG'],
  [17, 'USG Obstetric', 'USG'],
  [18, 'X-Ray Chest PA', 'XRAY'],
  [19, 'X-Ray Pelvis AP', 'XRAY'],
  [20, 'X-Ray Shoulder', 'XRAY'],
  [21, 'X-Ray Wrist', 'XRAY'],
  [22, 'X-Ray Ankle', 'XRAY'],
  [23, 'X-Ray Knee', 'XRAY'],
  [24, 'NM Whole Body Bone Scan', 'NM'],
  [25, 'NM Renal DTPA Scan', 'NM'],
  [26, 'Mammography Bilateral', 'MAMMO'],
];

const S = (...names) => names;
export const librarySystemTemplates = [
  { name: 'CT Abdomen and Pelvis with Contrast', study_fk: 5, description: 'Portal venous phase abdomen and pelvis', protocol: 'Axial 5 mm sections after IV contrast, coronal reformats',
    sections: S('Clinical History', 'Technique', 'Liver and Biliary System', 'Pancreas and Spleen', 'Kidneys and Adrenals', 'Bowel and Mesentery', 'Pelvic Organs', 'Impression') },
  { name: 'CT KUB Plain', study_fk: 6, description: 'Non-contrast CT for renal colic', protocol: 'Low-dose axial sections, kidneys to bladder base',
    sections: S('Clinical History', 'Technique', 'Kidneys', 'Ureters', 'Urinary Bladder', 'Impression') },
  { name: 'CT Neck with Contrast', study_fk: 7, description: 'Contrast CT of the neck', protocol: 'Axial 3 mm sections from skull base to thoracic inlet',
    sections: S('Clinical History', 'Technique', 'Aerodigestive Tract', 'Salivary and Thyroid Glands', 'Lymph Nodes', 'Impression') },
  { name: 'MRI Shoulder', study_fk: 10, description: 'Rotator cuff and labrum', protocol: 'PD fat-sat in three planes, T1 coronal',
    sections: S('Clinical History', 'Technique', 'Rotator Cuff', 'Labrum and Biceps', 'Bones and Joint', 'Impression') },
  { name: 'MRI Pelvis', study_fk: 11, description: 'Female pelvis MRI', protocol: 'T2 in three planes, T1 axial, DWI',
    sections: S('Clinical History', 'Technique', 'Uterus', 'Ovaries', 'Bladder', 'Impression') },
  { name: 'MRI Ankle', study_fk: 12, description: 'Ankle ligaments and tendons', protocol: 'PD fat-sat axial, sagittal and coronal',
    sections: S('Clinical History', 'Technique', 'Ligaments', 'Tendons', 'Bones', 'Impression') },
  { name: 'USG Thyroid', study_fk: 14, description: 'Thyroid and neck ultrasound', protocol: null,
    sections: S('Clinical History', 'Right Lobe', 'Left Lobe', 'Isthmus', 'Cervical Nodes', 'Impression') },
  { name: 'USG KUB', study_fk: 15, description: 'Kidneys, ureters and bladder', protocol: null,
    sections: S('Clinical History', 'Right Kidney', 'Left Kidney', 'Urinary Bladder', 'Impression') },
  { name: 'USG Pelvis', study_fk: 16, description: 'Transabdominal pelvic ultrasound', protocol: null,
    sections: S('Clinical History', 'Uterus', 'Endometrium', 'Ovaries', 'Adnexa', 'Impression') },
  { name: 'X-Ray Pelvis AP', study_fk: 19, description: 'Pelvis radiograph', protocol: 'AP view',
    sections: S('Clinical History', 'Findings', 'Impression') },
  { name: 'X-Ray Shoulder', study_fk: 20, description: 'Shoulder radiographs', protocol: 'AP and axial views',
    sections: S('Clinical History', 'Findings', 'Impression') },
  { name: 'X-Ray Wrist', study_fk: 21, description: 'Wrist radiographs', protocol: 'PA and lateral views',
    sections: S('Clinical History', 'Findings', 'Impression') },
  { name: 'X-Ray Ankle', study_fk: 22, description: 'Ankle radiographs', protocol: 'AP, mortise and lateral views',
    sections: S('Clinical History', 'Findings', 'Impression') },
  { name: 'NM Whole Body Bone Scan', study_fk: 24, description: 'Tc-99m MDP skeletal scintigraphy', protocol: 'Whole-body images 3 hours after injection',
    sections: S('Clinical History', 'Technique', 'Findings', 'Impression') },
];

// [name, sub_specialty, general_notes, [[study_fk, note]]]
export const libraryPhysicians = [
  ['Dr. Meera Iyer', 'Neurology', 'Prefers a one-line impression first. Call for any acute bleed.', [[1, 'Comment on small vessel disease grade.'], [4, 'Mention ASPECTS for suspected stroke.']]],
  ['Dr. Rohan Kapoor', 'Orthopaedics', 'Measure fragment displacement in millimetres.', [[10, 'Grade rotator cuff tears by thickness.'], [23, 'Comment on joint effusion.']]],
  ['Dr. Sara Thomas', 'Urology', null, [[6, 'Give stone size and Hounsfield units.']]],
  ['Dr. Vikram Shah', 'Gastroenterology', 'Include liver span in every abdominal study.', []],
];

// [pathology, standard_description, [study_fk]]; system macros have no owner.
export const librarySystemMacros = [
  ['Pneumonia', 'Patchy air-space consolidation is seen in the lower lobe with air bronchograms. No pleural effusion. Features suggest infective consolidation.', [2, 18]],
  ['Renal calculus', 'A calculus is seen in the renal pelvis without proximal hydronephrosis. The ureter is not dilated.', [6, 15]],
  ['Fatty liver', 'The liver is enlarged with diffusely increased echogenicity, suggesting grade I fatty infiltration. No focal lesion.', [3]],
  ['Acute infarct', 'An area of restricted diffusion is seen in the vascular territory, consistent with acute infarct. No haemorrhagic transformation.', [1, 4]],
  ['Disc bulge', 'Diffuse disc bulge indenting the thecal sac without neural foraminal narrowing or cord compression.', [9]],
  ['Thyroid nodule', 'A well-defined solid nodule is seen in the thyroid lobe without microcalcification or increased vascularity (TI-RADS 3).', [14]],
];

export const libraryMacros = [
  ['Small vessel ischaemia', 'Periventricular and deep white matter T2/FLAIR hyperintensities, in keeping with chronic small vessel ischaemic change (Fazekas grade 1).', [1]],
  ['Simple renal cyst', 'A thin-walled anechoic cyst without septation or solid component is seen in the kidney (Bosniak I).', [3, 15]],
  ['Normal chest', 'Both lung fields are clear. Cardiac size is normal. Costophrenic angles are clear.', []],
];

/** Seeds the library afresh; the base seed (users, first studies, radiologist's templates) ran first. */
export function seedLibrary(db, { ownerUid }) {
  ensureLibrarySchema(db);
  const now = stamp();
  db.transaction(() => {
    db.exec('DELETE FROM macro_studies; DELETE FROM macros; DELETE FROM physician_study_notes; DELETE FROM physicians; DELETE FROM template_submissions;');
    db.prepare("DELETE FROM sqlite_sequence WHERE name IN ('macros', 'physicians', 'template_submissions')").run();
    const insStudy = db.prepare('INSERT OR IGNORE INTO studies (id, study_name, modality) VALUES (?, ?, ?)');
    for (const s of libraryStudies) insStudy.run(...s);
    const insTemplate = db.prepare(
      `INSERT INTO templates (user_id, name, study_fk, sections, description, is_default, is_system_template, is_active, protocol, created_at, updated_at)
       VALUES (NULL, ?, ?, ?, ?, 0, 1, 1, ?, ?, ?)`,
    );
    for (const t of librarySystemTemplates) insTemplate.run(t.name, t.study_fk, JSON.stringify(t.sections), t.description, t.protocol, now, now);
    const insPhys = db.prepare('INSERT INTO physicians (user_id, name, sub_specialty, general_notes, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)');
    const insNote = db.prepare('INSERT INTO physician_study_notes (physician_id, study_fk, note, position) VALUES (?, ?, ?, ?)');
    for (const [name, sub, notes, studyNotes] of libraryPhysicians) {
      const id = Number(insPhys.run(ownerUid, name, sub, notes, now, now).lastInsertRowid);
      studyNotes.forEach(([fk, note], i) => insNote.run(id, fk, note, i));
    }
    const insMacro = db.prepare(
      'INSERT INTO macros (user_id, pathology, standard_description, is_system_macro, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)',
    );
    const insLink = db.prepare('INSERT INTO macro_studies (macro_id, study_fk) VALUES (?, ?)');
    const addMacros = (list, uid) => {
      for (const [pathology, text, studies] of list) {
        const id = Number(insMacro.run(uid, pathology, text, uid ? 0 : 1, now, now).lastInsertRowid);
        for (const fk of studies) insLink.run(id, fk);
      }
    };
    addMacros(librarySystemMacros, null);
    addMacros(libraryMacros, ownerUid);
  })();
}
