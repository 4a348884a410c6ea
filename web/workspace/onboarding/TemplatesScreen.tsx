// The built-in templates previewed, and the way to add one's own.
import { useState } from 'react';
import type { ScreenProps } from './OnboardingJourney';
import { templateNamesFor, templatePreview } from './templatePreviews';
import { AddTemplatesDialog } from './AddTemplatesDialog';

export function TemplatesScreen({ ctx, next }: ScreenProps) {
  const names = templateNamesFor(ctx.spec);
  const [selected, setSelected] = useState(names[0]);
  const [adding, setAdding] = useState(false);
  const p = templatePreview(selected);
  return (
    <div className="j-screen">
      <h1 className="j-h j-anim" style={{ fontSize: 44 }}>
        Your templates, your way.
      </h1>
      <p className="j-sub j-anim d1">
        We have <strong>500+ inbuilt general templates</strong> for you
      </p>
      <div className="j-anim d2 mt-8 flex w-full max-w-4xl gap-6 text-left">
        <ul className="w-56 shrink-0 space-y-1" aria-label="Templates">
          {names.map((n) => (
            <li key={n}>
              <button
                type="button"
                aria-pressed={n === selected}
                className={`w-full rounded-lg px-3 py-2 text-left text-sm ${n === selected ? 'bg-white/10 text-white' : 'text-white/70'}`}
                onClick={() => setSelected(n)}
              >
                {n}
              </button>
            </li>
          ))}
          <li className="px-3 py-2 text-sm text-white/40">+500 more</li>
        </ul>
        <article key={selected} className="tpl3-doc flex-1 rounded-xl border border-white/10 bg-white/5 p-6 text-sm" data-testid="template-preview">
          <h2 className="text-lg font-semibold">{selected}</h2>
          <h3 className="mt-4 font-semibold text-white/70">Clinical Indication</h3>
          <p>{p.indication}</p>
          <h3 className="mt-3 font-semibold text-white/70">Technique</h3>
          <p>{p.technique}</p>
          <h3 className="mt-3 font-semibold text-white/70">Findings</h3>
          {p.findings.map(([part, text]) => (
            <p key={part}>
              <strong>{part}</strong>. {text}
            </p>
          ))}
          <h3 className="mt-3 font-semibold text-white/70">Impression</h3>
          <p>{p.impression}</p>
        </article>
      </div>
      <div className="j-cta-row">
        <button type="button" className="j-btn ghost lg" onClick={() => setAdding(true)}>
          Add your templates
        </button>
        <button type="button" className="j-btn lg" onClick={next}>
          Use these for now
        </button>
      </div>
      {adding && <AddTemplatesDialog onClose={() => setAdding(false)} onDone={next} />}
    </div>
  );
}
