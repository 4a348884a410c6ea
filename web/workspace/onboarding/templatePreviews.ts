// The templates screen's list and the document preview of each name.

export interface TemplatePreview {
  indication: string;
  technique: string;
  findings: Array<[part: string, text: string]>;
  impression: string;
}

export const GENERAL_TEMPLATE_NAMES = [
  'CT Chest',
  'MRI Brain',
  'Chest X-ray',
  'CT Angiogram',
  'CT Abdomen / Pelvis',
  'CT Head',
  'MRI Spine',
  'US Abdomen',
];

// Looked up by the specialty text; none of the offered specialties is one of these keys.
const SPECIALTY_EXTRAS: Record<string, string[]> = {
  Chest: ['HRCT Lungs', 'CT PE Study'],
  MSK: ['MRI Knee', 'MRI Lumbar Spine'],
  Neuro: ['MRI Brain w/ contrast', 'CT Stroke Protocol'],
  Abdomen: ['CT Triphasic Liver', 'MRCP'],
  Body: ['CT C/A/P Staging', 'PET-CT Whole Body'],
};

export const templateNamesFor = (spec: string): string[] => [...(SPECIALTY_EXTRAS[spec] ?? []), ...GENERAL_TEMPLATE_NAMES];

const PREVIEWS: Record<string, TemplatePreview> = {
  'CT Chest': {
    indication: 'Dyspnea; rule out pulmonary embolism.',
    technique: 'Contrast-enhanced axial CT; coronal and sagittal reformats.',
    findings: [
      ['Lungs', 'Clear; no focal consolidation or suspicious nodule.'],
      ['Pleura', 'No effusion or pneumothorax.'],
      ['Mediastinum', 'No pathologic lymphadenopathy.'],
      ['Heart', 'Normal in size; no pericardial effusion.'],
    ],
    impression: 'No acute cardiopulmonary process.',
  },
  'MRI Brain': {
    indication: 'Headache; evaluate for intracranial pathology.',
    technique: 'Multiplanar, multisequence MRI without and with contrast.',
    findings: [
      ['Parenchyma', 'No acute infarct, mass, or hemorrhage.'],
      ['Ventricles', 'Normal in size and configuration.'],
      ['Vessels', 'Major flow voids preserved.'],
      ['Skull base', 'Unremarkable.'],
    ],
    impression: 'No acute intracranial abnormality.',
  },
  'Chest X-ray': {
    indication: 'Cough and fever; assess for infiltrate.',
    technique: 'PA and lateral upright radiographs.',
    findings: [
      ['Lungs', 'No focal airspace opacity.'],
      ['Heart', 'Normal cardiac silhouette.'],
      ['Mediastinum', 'Normal contour.'],
      ['Bones', 'No acute osseous abnormality.'],
    ],
    impression: 'No acute cardiopulmonary findings.',
  },
  'CT Angiogram': {
    indication: 'Chest pain; evaluate the aorta.',
    technique: 'ECG-gated CT angiography with IV contrast.',
    findings: [
      ['Aorta', 'Normal caliber; no dissection.'],
      ['Branches', 'Patent without significant stenosis.'],
      ['Lumen', 'No intraluminal filling defect.'],
      ['Wall', 'No aneurysm or mural thrombus.'],
    ],
    impression: 'No aortic dissection or aneurysm.',
  },
  'CT Abdomen / Pelvis': {
    indication: 'Abdominal pain; evaluate for acute process.',
    technique: 'Contrast-enhanced CT of the abdomen and pelvis.',
    findings: [
      ['Liver', 'Homogeneous; no focal lesion.'],
      ['Pancreas', 'Normal; no ductal dilatation.'],
      ['Bowel', 'Normal caliber; no obstruction.'],
      ['Kidneys', 'No hydronephrosis or stone.'],
    ],
    impression: 'No acute intra-abdominal abnormality.',
  },
  'CT Head': {
    indication: 'Trauma; rule out intracranial hemorrhage.',
    technique: 'Non-contrast axial CT of the head.',
    findings: [
      ['Parenchyma', 'No hemorrhage or acute infarct.'],
      ['Ventricles', 'Normal in size.'],
      ['Bones', 'No displaced fracture.'],
      ['Sinuses', 'Clear.'],
    ],
    impression: 'No acute intracranial abnormality.',
  },
  'MRI Spine': {
    indication: 'Back pain with radiculopathy.',
    technique: 'Sagittal and axial multisequence MRI.',
    findings: [
      ['Vertebrae', 'Normal alignment and marrow signal.'],
      ['Discs', 'No significant herniation.'],
      ['Cord', 'Normal signal and caliber.'],
      ['Canal', 'No significant central stenosis.'],
    ],
    impression: 'No significant central canal stenosis.',
  },
  'US Abdomen': {
    indication: 'Right upper quadrant pain.',
    technique: 'Real-time grayscale and color Doppler ultrasound.',
    findings: [
      ['Liver', 'Normal size and echotexture.'],
      ['Gallbladder', 'No stones or wall thickening.'],
      ['Kidneys', 'No hydronephrosis.'],
      ['Aorta', 'Normal caliber.'],
    ],
    impression: 'No acute sonographic abnormality.',
  },
};

export function templatePreview(name: string): TemplatePreview {
  return (
    PREVIEWS[name] ?? {
      indication: 'Clinical history provided; evaluate for acute and chronic findings.',
      technique: `${name} performed per department protocol; multiplanar review.`,
      findings: ['Lungs', 'Pleura', 'Mediastinum', 'Heart'].map((p) => [p, 'Unremarkable; no acute abnormality.'] as [string, string]),
      impression: 'No acute abnormality. Correlate clinically as needed.',
    }
  );
}
