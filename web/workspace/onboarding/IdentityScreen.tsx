// First screen: the product name's reveal, then the doctor's name and specialty.
import { useEffect, useRef, useState } from 'react';
import type { ScreenProps } from './OnboardingJourney';
import { ChoiceButton, DoctorLine, Hero, motionScale } from './frame';
import { firstWord, SPECIALTIES, stripTitle } from './journeyState';

// Reveal steps: name in two steps, docked, then the form.
const REVEAL_MS = [260, 620, 2050, 3150];

export function IdentityScreen({ ctx, update, next }: ScreenProps) {
  const [phase, setPhase] = useState(0);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    update({ name: '', spec: '' });
    const scale = motionScale();
    const timers = REVEAL_MS.map((ms, i) => setTimeout(() => setPhase(i + 1), ms * scale));
    return () => timers.forEach(clearTimeout);
  }, [update]);

  useEffect(() => {
    if (phase >= 4) input.current?.focus();
  }, [phase]);

  const docked = phase >= 3;
  const name = ctx.name.trim();
  const ready = name !== '' && ctx.spec !== '';
  return (
    <div className="j-screen">
      <Hero docked={docked} step={Math.min(phase, 2)} />
      {docked && <DoctorLine ctx={ctx} />}
      {phase >= 4 && (
        <form
          className="fade-step flex flex-col items-center"
          onSubmit={(e) => {
            e.preventDefault();
            if (ready) next();
          }}
        >
          <div className="j-eyebrow acc">Hello, Doctor.</div>
          <h1 className="j-h">What can we call you?</h1>
          <input
            ref={input}
            className="mt-8 w-80 border-0 border-b border-white/20 bg-transparent text-center text-3xl text-white outline-none focus:ring-0"
            placeholder="your name"
            aria-label="Your name"
            value={ctx.name}
            onChange={(e) => update({ name: stripTitle(e.target.value) })}
          />
          <p className="j-sub">I typically report for</p>
          <div className="mt-4 flex max-w-2xl flex-wrap justify-center gap-2" role="radiogroup">
            {SPECIALTIES.map((s) => (
              <ChoiceButton key={s} checked={ctx.spec === s} className="rounded-full border px-4 py-2 text-sm" onClick={() => update({ spec: s })}>
                {s}
              </ChoiceButton>
            ))}
          </div>
          <div className="j-cta-row">
            <button type="submit" className="j-btn lg" disabled={!ready}>
              Let's begin{name ? `, Dr. ${firstWord(name)}` : ''}
            </button>
          </div>
        </form>
      )}
    </div>
  );
}
