// The report-writing style, one feature at a time; the report follows every choice.
import type { ReportPrefs } from '../../../core/auth';
import { WRITING_STYLE_GROUPS } from '../../settings/settingsRules';

// The settings page's writing-style groups; the sandbox words two options its own way.
const OWN_DESCRIPTIONS: Readonly<Record<string, string>> = {
  'normals:brief': '“Otherwise unremarkable.”',
  'advice:include': 'Add an Advice section after the impression.',
};

const FEATURES = WRITING_STYLE_GROUPS.map((group) => ({
  ...group,
  options: group.options.map((o) => ({ ...o, description: OWN_DESCRIPTIONS[`${group.key}:${o.value}`] ?? o.description })),
}));

export function MakeItMine({ index, choices, onChoose, onIndex, onSave }: { index: number; choices: ReportPrefs; onChoose(c: ReportPrefs): void; onIndex(i: number): void; onSave(): void }) {
  const f = FEATURES[index];
  const last = index === FEATURES.length - 1;
  return (
    <div className="make-mine absolute left-full top-0 ml-4 w-72 rounded-xl border border-white/15 bg-[#12131c] p-4 text-left text-sm" data-testid="make-it-mine">
      <div className="text-xs font-semibold uppercase tracking-wider text-[var(--acc)]">Make it mine</div>
      <p className="mt-1 text-white/60">Tune how Tessaly writes. Your report updates live.</p>
      <h3 className="mt-3 font-semibold">{f.label}</h3>
      <p className="text-white/50">{f.blurb}</p>
      <div className="mt-2 space-y-1" role="radiogroup" aria-label={f.label}>
        {f.options.map(({ value, label, description }) => (
          <button
            key={value}
            type="button"
            role="radio"
            aria-checked={choices[f.key] === value}
            className={`block w-full rounded-lg border px-3 py-2 text-left ${choices[f.key] === value ? 'border-white/50 bg-white/10' : 'border-white/10'}`}
            onClick={() => onChoose({ ...choices, [f.key]: value } as ReportPrefs)}
          >
            <span className="font-medium">{label}</span>
            <span className="block text-xs text-white/50">{description}</span>
          </button>
        ))}
      </div>
      <div className="mt-3 flex items-center justify-between">
        <span className="flex gap-1">
          {FEATURES.map((x, i) => (
            <span key={x.key} className={`h-1.5 w-1.5 rounded-full ${i === index ? 'bg-white' : 'bg-white/25'}`} />
          ))}
        </span>
        <button type="button" className="j-btn" style={{ height: 34 }} onClick={() => (last ? onSave() : onIndex(index + 1))}>
          {last ? 'Save' : 'Next'}
        </button>
      </div>
    </div>
  );
}
