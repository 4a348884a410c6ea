// The seeded radiologist's past work: reports over the last weeks before the seed time, in the
// text shape the report pipeline writes, some edited into further versions. The same seed time
// and count always give the same archive.

const DAY = 86400000;
const stamp = (ms) => new Date(ms).toISOString().replace('Z', '');

// Each study the archive holds: title, history, technique, dictation, observation lines,
// impression and tags.
const STUDIES = [
  ['CT Brain Plain', 'Sudden onset headache with vomiting.', 'Axial sections of the brain without contrast.', 'CT brain plain. Ventricles normal. No midline shift. No haemorrhage.', ['Ventricles are normal in size.', 'No midline shift.', 'No intracranial haemorrhage.', 'Grey-white differentiation is preserved.'], 'No acute intracranial abnormality.', ['normal study']],
  ['CT Brain Plain', 'Fall with loss of consciousness.', 'Axial sections of the brain without contrast.', 'CT head after fall. Small right frontal contusion. No midline shift.', ['A small hyperdense contusion of 8 mm in the right frontal lobe.', 'No midline shift.', 'Ventricles are normal in size.', 'Calvarium is intact.'], 'Small right frontal haemorrhagic contusion without mass effect.', ['contusion', 'trauma']],
  ['CT Chest HRCT', 'Chronic cough and breathlessness.', 'Thin axial sections of the chest without contrast.', 'HRCT chest. Subpleural reticulation both lower lobes. No effusion.', ['Subpleural reticulation in both lower lobes.', 'No honeycombing.', 'No pleural effusion.', 'Mediastinal nodes are not enlarged.'], 'Early fibrotic interstitial lung disease of both lower lobes.', ['interstitial lung disease']],
  ['CT Abdomen and Pelvis Contrast', 'Right lower abdominal pain with fever.', 'Axial sections of the abdomen and pelvis after intravenous contrast.', 'CECT abdomen. Appendix 9 mm with periappendiceal fat stranding.', ['The appendix measures 9 mm with periappendiceal fat stranding.', 'No periappendiceal collection.', 'Liver, spleen and pancreas are normal.', 'No free fluid.'], 'Acute uncomplicated appendicitis.', ['appendicitis']],
  ['CT KUB', 'Left flank pain with haematuria.', 'Low-dose axial sections from the kidneys to the bladder without contrast.', 'CT KUB. 6 mm calculus left vesicoureteric junction with mild hydronephrosis.', ['A 6 mm calculus at the left vesicoureteric junction.', 'Mild left hydronephrosis.', 'Right kidney is normal.', 'Urinary bladder is normal.'], 'Left vesicoureteric junction calculus with mild obstruction.', ['urolithiasis', 'hydronephrosis']],
  ['MRI Brain', 'Recurrent headaches.', 'Axial T1, T2, FLAIR and DWI sequences of the brain.', 'MRI brain. Few FLAIR white matter hyperintensities. No restricted diffusion.', ['A few punctate FLAIR hyperintensities in the frontal white matter.', 'No restricted diffusion.', 'Ventricles are normal in size.', 'No mass or midline shift.'], 'Few nonspecific white matter hyperintensities, likely small vessel change.', ['small vessel disease']],
  ['MRI Lumbar Spine', 'Low back pain radiating to the left leg.', 'Sagittal T1, T2 and axial T2 sequences of the lumbar spine.', 'MRI LS spine. L4 L5 disc bulge indenting the thecal sac, left foraminal narrowing.', ['Vertebral alignment is maintained.', 'Diffuse L4-L5 disc bulge indenting the thecal sac.', 'Left L4-L5 foraminal narrowing abutting the exiting nerve root.', 'Conus ends at L1.'], 'L4-L5 disc bulge with left foraminal narrowing.', ['disc bulge', 'foraminal stenosis']],
  ['MRI Knee Right', 'Twisting injury of the right knee.', 'Proton density and T2 sequences of the right knee in three planes.', 'MRI right knee. Oblique tear posterior horn medial meniscus. ACL intact.', ['An oblique tear of the posterior horn of the medial meniscus.', 'Anterior cruciate ligament is intact.', 'Small joint effusion.', 'No bone marrow oedema.'], 'Tear of the posterior horn of the medial meniscus.', ['meniscal tear']],
  ['MRI Cervical Spine', 'Neck pain with tingling in the right hand.', 'Sagittal T1, T2 and axial T2 sequences of the cervical spine.', 'MRI C spine. C5 C6 disc osteophyte complex, mild canal narrowing, no cord signal change.', ['C5-C6 disc osteophyte complex.', 'Mild canal narrowing at C5-C6.', 'No cord signal change.', 'Other levels are unremarkable.'], 'C5-C6 spondylosis with mild canal narrowing.', ['spondylosis']],
  ['USG Abdomen', 'Upper abdominal discomfort after meals.', 'Real-time ultrasound of the whole abdomen.', 'Ultrasound abdomen. Multiple gallbladder calculi, largest 12 mm. CBD normal.', ['Multiple calculi in the gallbladder, the largest 12 mm.', 'Gallbladder wall is not thickened.', 'Common bile duct is normal in calibre.', 'Liver, spleen and kidneys are normal.'], 'Cholelithiasis without cholecystitis.', ['cholelithiasis']],
  ['USG Abdomen', 'Raised liver enzymes.', 'Real-time ultrasound of the whole abdomen.', 'USG abdomen. Liver enlarged 16 cm with increased echogenicity. Rest normal.', ['Liver is enlarged at 16 cm with diffusely increased echogenicity.', 'No focal liver lesion.', 'Gallbladder and bile ducts are normal.', 'Both kidneys are normal.'], 'Hepatomegaly with grade II fatty infiltration.', ['fatty liver']],
  ['USG Pelvis', 'Irregular menstrual cycles.', 'Transabdominal ultrasound of the pelvis.', 'USG pelvis. Right ovarian simple cyst 3 cm. Uterus normal.', ['Uterus is normal in size with a normal endometrium.', 'A simple cyst of 3 cm in the right ovary.', 'Left ovary is normal.', 'No free fluid.'], 'Simple right ovarian cyst.', ['ovarian cyst']],
  ['USG Thyroid', 'Swelling in front of the neck.', 'High-frequency ultrasound of the thyroid and neck.', 'USG thyroid. Right lobe solid nodule 14 mm, well defined, TIRADS 3.', ['A well-defined solid isoechoic nodule of 14 mm in the right lobe.', 'No microcalcification.', 'Left lobe and isthmus are normal.', 'No cervical lymphadenopathy.'], 'Right thyroid nodule, TI-RADS 3.', ['thyroid nodule']],
  ['X-Ray Chest', 'Fever and cough for five days.', 'Posteroanterior view of the chest.', 'Chest x ray PA. Right lower zone consolidation. No effusion.', ['Consolidation in the right lower zone.', 'No pleural effusion.', 'Cardiac size is normal.', 'Both domes of the diaphragm are normal.'], 'Right lower zone pneumonia.', ['pneumonia']],
  ['X-Ray Chest', 'Pre-operative assessment.', 'Posteroanterior view of the chest.', 'Chest x ray. Lungs clear. Heart normal size.', ['Both lung fields are clear.', 'No pleural effusion.', 'Cardiac size is normal.'], 'Normal chest radiograph.', ['normal study']],
  ['X-Ray Knee Left', 'Chronic left knee pain.', 'Anteroposterior and lateral views of the left knee.', 'X ray left knee. Reduced medial joint space with osteophytes.', ['Reduced medial tibiofemoral joint space.', 'Marginal osteophytes.', 'No fracture or dislocation.'], 'Osteoarthritis of the left knee, Kellgren-Lawrence grade 2.', ['osteoarthritis']],
  ['X-Ray Lumbar Spine', 'Low back pain.', 'Anteroposterior and lateral views of the lumbar spine.', 'X ray LS spine. Lumbar spondylosis. Alignment normal.', ['Vertebral alignment is maintained.', 'Anterior osteophytes at L3 to L5.', 'Disc spaces are preserved.'], 'Lumbar spondylosis.', ['spondylosis']],
  ['NM Bone Scan', 'Carcinoma prostate, staging.', 'Whole-body images three hours after intravenous Tc-99m MDP.', 'Bone scan. No abnormal tracer uptake to suggest skeletal metastases.', ['Physiological tracer distribution throughout the skeleton.', 'No focal abnormal uptake.', 'Both kidneys and the bladder are visualised.'], 'No scintigraphic evidence of skeletal metastases.', ['staging', 'normal study']],
  ['NM Thyroid Scan', 'Low TSH with a thyroid swelling.', 'Anterior neck images 20 minutes after intravenous Tc-99m pertechnetate.', 'Thyroid scan. Hot nodule right lobe with suppression of the rest of the gland.', ['A focus of intense uptake in the right lobe.', 'Suppressed uptake in the rest of the gland.', 'Uptake is 6 % at 20 minutes.'], 'Autonomous functioning nodule of the right thyroid lobe.', ['toxic nodule']],
  ['NM Renal DTPA', 'Suspected left pelviureteric junction obstruction.', 'Dynamic renal images after intravenous Tc-99m DTPA with furosemide.', 'DTPA renogram. Left kidney obstructed drainage not responding to diuretic. Split function 41 percent.', ['Split renal function: left 41 %, right 59 %.', 'Delayed drainage of the left kidney without response to furosemide.', 'Right kidney drains normally.'], 'Obstructed drainage of the left kidney.', ['obstructive uropathy']],
].map(([title, history, technique, dictation, lines, impression, tags]) => ({ title, history, technique, dictation, lines, impression, tags }));

const PATIENTS = [
  [34, 'female'], [58, 'male'], [46, 'male'], [27, 'female'], [71, 'male'], [63, 'female'], [39, 'male'],
  [52, 'female'], [19, 'male'], [44, 'female'], [67, 'male'], [30, 'female'], [null, null], [55, 'male'],
];

const ADVICE = ['Clinical correlation.', 'Follow-up imaging as clinically indicated.', 'Correlation with laboratory findings.'];

function textOf(study, { impression = study.impression, extra = null, advice = ADVICE[0] } = {}) {
  const lines = extra ? [...study.lines, extra] : study.lines;
  return `${study.title.toUpperCase()}\n\nHISTORY:\n${study.history}\n\nTECHNIQUE:\n${study.technique}\n\nOBSERVATIONS:\n${lines.join('\n')}\n\nIMPRESSION:\n${impression}\n\nADVICE:\n${advice}`;
}

// A small fixed generator, so the archive does not change between starts.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export const SEED_ARCHIVE_SIZE = 48;

/**
 * Lays `count` reports for `uid` over the weeks before `now` (somewhat more of them in the recent days),
 * with their versions; the reports tables must exist. Returns the new report ids, oldest first.
 */
export function seedReportArchive(db, { uid, now = Date.now(), count = SEED_ARCHIVE_SIZE } = {}) {
  const random = generator(count * 7919 + 17);
  // 48 reports span six weeks; a larger archive spreads further back at the same pace.
  const spanDays = Math.max(42, Math.ceil((count / SEED_ARCHIVE_SIZE) * 42));
  const times = Array.from({ length: count }, () => {
    const back = Math.floor(random() ** 1.2 * spanDays * DAY);
    return now - back - Math.floor(random() * 3600000) - 60000;
  }).sort((a, b) => a - b);

  const insReport = db.prepare('INSERT INTO reports (user_id, title, transcript, age, gender, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)');
  const insVersion = db.prepare(
    `INSERT INTO report_versions (report_id, version_number, version_label, restructure_report, findings, template_id, diagnosis_tags, created_at, updated_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  const setUpdated = db.prepare('UPDATE reports SET updated_at = ? WHERE report_id = ?');

  const ids = [];
  db.transaction(() => {
    times.forEach((created, i) => {
      const study = STUDIES[Math.floor(random() * STUDIES.length)];
      const [age, gender] = PATIENTS[Math.floor(random() * PATIENTS.length)];
      const id = Number(insReport.run(uid, study.title, study.dictation, age, gender, stamp(created), stamp(created)).lastInsertRowid);
      const tags = JSON.stringify(study.tags);
      // Every third report was edited into a second version, every eighth into a third.
      const versions = i % 8 === 5 ? 3 : i % 3 === 1 ? 2 : 1;
      const texts = [
        textOf(study),
        textOf(study, { advice: ADVICE[1 + (i % 2)] }),
        textOf(study, { extra: 'Comparison made with the previous study; no interval change.', advice: ADVICE[1] }),
      ];
      let at = created + 90000;
      for (let n = 1; n <= versions; n++) {
        const last = n === versions;
        // Recent reports are often still drafts; older ones were signed off.
        const label = !last ? null : created > now - 2 * DAY && i % 2 === 0 ? null : i % 11 === 3 ? 'Preliminary' : 'Final';
        // Versions follow within the day, never after the seed time.
        at = Math.min(at + Math.floor(random() * 3 * 3600000), now - 30000);
        insVersion.run(id, n, label, texts[n - 1], '', null, tags, stamp(at), stamp(at));
      }
      setUpdated.run(stamp(at), id);
      ids.push(id);
    });
  })();
  return ids;
}
