// The seeded radiologist's past work: reports over the last weeks before the seed time, in the
// text shape the report pipeline writes, some edited into further versions. The same seed time
// and count always give the same archive.

const DAY = 86400000;
const stamp = (ms) => new Date(ms).toISOString().replace('Z', '');

// Title, dictation, report parts and tags of each study the archive holds.
const STUDIES = [
  {
    title: 'CT Brain Plain',
    history: 'Sudden onset headache with vomiting.',
    technique: 'Axial sections of the brain without contrast.',
    dictation: 'CT brain plain. Ventricles normal. No midline shift. No haemorrhage.',
    lines: ['Ventricles are normal in size.', 'No midline shift.', 'No intracranial haemorrhage.', 'Grey-white differentiation is preserved.'],
    impression: 'No acute intracranial abnormality.',
    tags: ['normal study'],
  },
  {
    title: 'CT Brain Plain',
    history: 'Fall with loss of consciousness.',
    technique: 'Axial sections of the brain without contrast.',
    dictation: 'CT head after fall. Small right frontal contusion. No midline shift.',
    lines: ['A small hyperdense contusion of 8 mm in the right frontal lobe.', 'No midline shift.', 'Ventricles are normal in size.', 'Calvarium is intact.'],
    impression: 'Small right frontal haemorrhagic contusion without mass effect.',
    tags: ['contusion', 'trauma'],
  },
  {
    title: 'CT Chest HRCT',
    history: 'Chronic cough and breathlessness.',
    technique: 'Thin axial sections of the chest without contrast.',
    dictation: 'HRCT chest. Subpleural reticulation both lower lobes. No effusion.',
    lines: ['Subpleural reticulation in both lower lobes.', 'No honeycombing.', 'No pleural effusion.', 'Mediastinal nodes are not enlarged.'],
    impression: 'Early fibrotic interstitial lung disease of both lower lobes.',
    tags: ['interstitial lung disease'],
  },
  {
    title: 'CT Abdomen and Pelvis Contrast',
    history: 'Right lower abdominal pain with fever.',
    technique: 'Axial sections of the abdomen and pelvis after intravenous contrast.',
    dictation: 'CECT abdomen. Appendix 9 mm with periappendiceal fat stranding.',
    lines: ['The appendix measures 9 mm with periappendiceal fat stranding.', 'No periappendiceal collection.', 'Liver, spleen and pancreas are normal.', 'No free fluid.'],
    impression: 'Acute uncomplicated appendicitis.',
    tags: ['appendicitis'],
  },
  {
    title: 'CT KUB',
    history: 'Left flank pain with haematuria.',
    technique: 'Low-dose axial sections from the kidneys to the bladder without contrast.',
    dictation: 'CT KUB. 6 mm calculus left vesicoureteric junction with mild hydronephrosis.',
    lines: ['A 6 mm calculus at the left vesicoureteric junction.', 'Mild left hydronephrosis.', 'Right kidney is normal.', 'Urinary bladder is normal.'],
    impression: 'Left vesicoureteric junction calculus with mild obstruction.',
    tags: ['urolithiasis', 'hydronephrosis'],
  },
  {
    title: 'MRI Brain',
    history: 'Recurrent headaches.',
    technique: 'Axial T1, T2, FLAIR and DWI sequences of the brain.',
    dictation: 'MRI brain. Few FLAIR white matter hyperintensities. No restricted diffusion.',
    lines: ['A few punctate FLAIR hyperintensities in the frontal white matter.', 'No restricted diffusion.', 'Ventricles are normal in size.', 'No mass or midline shift.'],
    impression: 'Few nonspecific white matter hyperintensities, likely small vessel change.',
    tags: ['small vessel disease'],
  },
  {
    title: 'MRI Lumbar Spine',
    history: 'Low back pain radiating to the left leg.',
    technique: 'Sagittal T1, T2 and axial T2 sequences of the lumbar spine.',
    dictation: 'MRI LS spine. L4 L5 disc bulge indenting the thecal sac, left foraminal narrowing.',
    lines: ['Vertebral alignment is maintained.', 'Diffuse L4-L5 disc bulge indenting the thecal sac.', 'Left L4-L5 foraminal narrowing abutting the exiting nerve root.', 'Conus ends at L1.'],
    impression: 'L4-L5 disc bulge with left foraminal narrowing.',
    tags: ['disc bulge', 'foraminal stenosis'],
  },
  {
    title: 'MRI Knee Right',
    history: 'Twisting injury of the right knee.',
    technique: 'Proton density and T2 sequences of the right knee in three planes.',
    dictation: 'MRI right knee. Oblique tear posterior horn medial meniscus. ACL intact.',
    lines: ['An oblique tear of the posterior horn of the medial meniscus.', 'Anterior cruciate ligament is intact.', 'Small joint effusion.', 'No bone marrow oedema.'],
    impression: 'Tear of the posterior horn of the medial meniscus.',
    tags: ['meniscal tear'],
  },
  {
    title: 'MRI Cervical Spine',
    history: 'Neck pain with tingling in the right hand.',
    technique: 'Sagittal T1, T2 and axial T2 sequences of the cervical spine.',
    dictation: 'MRI C spine. C5 C6 disc osteophyte complex, mild canal narrowing, no cord signal change.',
    lines: ['C5-C6 disc osteophyte complex.', 'Mild canal narrowing at C5-C6.', 'No cord signal change.', 'Other levels are unremarkable.'],
    impression: 'C5-C6 spondylosis with mild canal narrowing.',
    tags: ['spondylosis'],
  },
  {
    title: 'USG Abdomen',
    history: 'Upper abdominal discomfort after meals.',
    technique: 'Real-time ultrasound of the whole abdomen.',
    dictation: 'Ultrasound abdomen. Multiple gallbladder calculi, largest 12 mm. CBD normal.',
    lines: ['Multiple calculi in the gallbladder, the largest 12 mm.', 'Gallbladder wall is not thickened.', 'Common bile duct is normal in calibre.', 'Liver, spleen and kidneys are normal.'],
    impression: 'Cholelithiasis without cholecystitis.',
    tags: ['cholelithiasis'],
  },
  {
    title: 'USG Abdomen',
    history: 'Raised liver enzymes.',
    technique: 'Real-time ultrasound of the whole abdomen.',
    dictation: 'USG abdomen. Liver enlarged 16 cm with increased echogenicity. Rest normal.',
    lines: ['Liver is enlarged at 16 cm with diffusely increased echogenicity.', 'No focal liver lesion.', 'Gallbladder and bile ducts are normal.', 'Both kidneys are normal.'],
    impression: 'Hepatomegaly with grade II fatty infiltration.',
    tags: ['fatty liver'],
  },
  {
    title: 'USG Pelvis',
    history: 'Irregular menstrual cycles.',
    technique: 'Transabdominal ultrasound of the pelvis.',
    dictation: 'USG pelvis. Right ovarian simple cyst 3 cm. Uterus normal.',
    lines: ['Uterus is normal in size with a normal endometrium.', 'A simple cyst of 3 cm in the right ovary.', 'Left ovary is normal.', 'No free fluid.'],
    impression: 'Simple right ovarian cyst.',
    tags: ['ovarian cyst'],
  },
  {
    title: 'USG Thyroid',
    history: 'Swelling in front of the neck.',
    technique: 'High-frequency ultrasound of the thyroid and neck.',
    dictation: 'USG thyroid. Right lobe solid nodule 14 mm, well defined, TIRADS 3.',
    lines: ['A well-defined solid isoechoic nodule of 14 mm in the right lobe.', 'No microcalcification.', 'Left lobe and isthmus are normal.', 'No cervical lymphadenopathy.'],
    impression: 'Right thyroid nodule, TI-RADS 3.',
    tags: ['thyroid nodule'],
  },
  {
    title: 'X-Ray Chest',
    history: 'Fever and cough for five days.',
    technique: 'Posteroanterior view of the chest.',
    dictation: 'Chest x ray PA. Right lower zone consolidation. No effusion.',
    lines: ['Consolidation in the right lower zone.', 'No pleural effusion.', 'Cardiac size is normal.', 'Both domes of the diaphragm are normal.'],
    impression: 'Right lower zone pneumonia.',
    tags: ['pneumonia'],
  },
  {
    title: 'X-Ray Chest',
    history: 'Pre-operative assessment.',
    technique: 'Posteroanterior view of the chest.',
    dictation: 'Chest x ray. Lungs clear. Heart normal size.',
    lines: ['Both lung fields are clear.', 'No pleural effusion.', 'Cardiac size is normal.'],
    impression: 'Normal chest radiograph.',
    tags: ['normal study'],
  },
  {
    title: 'X-Ray Knee Left',
    history: 'Chronic left knee pain.',
    technique: 'Anteroposterior and lateral views of the left knee.',
    dictation: 'X ray left knee. Reduced medial joint space with osteophytes.',
    lines: ['Reduced medial tibiofemoral joint space.', 'Marginal osteophytes.', 'No fracture or dislocation.'],
    impression: 'Osteoarthritis of the left knee, Kellgren-Lawrence grade 2.',
    tags: ['osteoarthritis'],
  },
  {
    title: 'X-Ray Lumbar Spine',
    history: 'Low back pain.',
    technique: 'Anteroposterior and lateral views of the lumbar spine.',
    dictation: 'X ray LS spine. Lumbar spondylosis. Alignment normal.',
    lines: ['Vertebral alignment is maintained.', 'Anterior osteophytes at L3 to L5.', 'Disc spaces are preserved.'],
    impression: 'Lumbar spondylosis.',
    tags: ['spondylosis'],
  },
  {
    title: 'NM Bone Scan',
    history: 'Carcinoma prostate, staging.',
    technique: 'Whole-body images three hours after intravenous Tc-99m MDP.',
    dictation: 'Bone scan. No abnormal tracer uptake to suggest skeletal metastases.',
    lines: ['Physiological tracer distribution throughout the skeleton.', 'No focal abnormal uptake.', 'Both kidneys and the bladder are visualised.'],
    impression: 'No scintigraphic evidence of skeletal metastases.',
    tags: ['staging', 'normal study'],
  },
  {
    title: 'NM Thyroid Scan',
    history: 'Low TSH with a thyroid swelling.',
    technique: 'Anterior neck images 20 minutes after intravenous Tc-99m pertechnetate.',
    dictation: 'Thyroid scan. Hot nodule right lobe with suppression of the rest of the gland.',
    lines: ['A focus of intense uptake in the right lobe.', 'Suppressed uptake in the rest of the gland.', 'Uptake is 6 % at 20 minutes.'],
    impression: 'Autonomous functioning nodule of the right thyroid lobe.',
    tags: ['toxic nodule'],
  },
  {
    title: 'NM Renal DTPA',
    history: 'Suspected left pelviureteric junction obstruction.',
    technique: 'Dynamic renal images after intravenous Tc-99m DTPA with furosemide.',
    dictation: 'DTPA renogram. Left kidney obstructed drainage not responding to diuretic. Split function 41 percent.',
    lines: ['Split renal function: left 41 %, right 59 %.', 'Delayed drainage of the left kidney without response to furosemide.', 'Right kidney drains normally.'],
    impression: 'Obstructed drainage of the left kidney.',
    tags: ['obstructive uropathy'],
  },
];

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
