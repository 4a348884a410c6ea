// The details question of the pipeline: the study name and the patient's gender.
import { useEffect, useRef, useState } from 'react';
import { UserRound } from 'lucide-react';
import type { MissingDetailsInterrupt } from './interrupts';
import { InterruptHeader } from './InterruptHeader';

export interface MissingDetailsFormProps {
  interrupt: MissingDetailsInterrupt;
  onProceed: (studyName: string, gender: string) => void;
  onCancel: () => void;
}

const GENDERS = ['Male', 'Female', 'Other'];

const initialGender = (g: string | null) => {
  const lower = (g ?? '').toLowerCase();
  return GENDERS.find((x) => x.toLowerCase() === lower) ?? null;
};

export function MissingDetailsForm(p: MissingDetailsFormProps) {
  const i = p.interrupt;
  const [study, setStudy] = useState(i.extractedStudyName ?? '');
  const [gender, setGender] = useState<string | null>(initialGender(i.extractedGender));
  const studyRef = useRef<HTMLInputElement | null>(null);
  const wantsStudy = i.missingFields.includes('study_name');

  useEffect(() => {
    if (wantsStudy) studyRef.current?.focus();
  }, [wantsStudy]);
  // Without a question about the study, the field follows what the pipeline found.
  useEffect(() => {
    if (!wantsStudy) setStudy(i.extractedStudyName ?? '');
  }, [wantsStudy, i.extractedStudyName]);

  return (
    <div className="interrupt-card missing-details-card">
      <InterruptHeader kind="interrupt" icon={<UserRound size={18} />} title="Missing Patient Details" subtitle="Please provide the following to continue report generation" />
      <div className="interrupt-fields">
        <label className="interrupt-field">
          <span className="interrupt-label">Study Name</span>
          <input ref={studyRef} className="interrupt-input" placeholder="e.g. CT Brain Plain" value={study} onChange={(e) => setStudy(e.target.value)} />
        </label>
        <div className="interrupt-field">
          <span className="interrupt-label">Gender</span>
          <div className="interrupt-gender-options">
            {GENDERS.map((g) => (
              <button type="button" key={g} className={`interrupt-gender-btn${gender === g ? ' active' : ''}`} onClick={() => setGender(g)}>
                {g}
              </button>
            ))}
          </div>
        </div>
      </div>
      <div className="interrupt-actions">
        <button type="button" className="interrupt-btn interrupt-btn-cancel" onClick={p.onCancel}>
          Cancel Study
        </button>
        <button type="button" className="interrupt-btn interrupt-btn-proceed" onClick={() => p.onProceed(study.trim(), (gender ?? '').toLowerCase())}>
          Proceed to Report
        </button>
      </div>
    </div>
  );
}
