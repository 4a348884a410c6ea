// Second screen: the personal record of cases in a day and the minutes per report.
import { useEffect, useState } from 'react';
import type { ScreenProps } from './OnboardingJourney';
import { ChoiceButton } from './frame';
import { DAILY_CASE_RANGES, doctorFirst, minutesReaction, minutesText } from './journeyState';

export function ChallengeScreen({ ctx, update, next }: ScreenProps) {
  const [rangesShown, setRangesShown] = useState(false);
  // Time the questions from the choice of a range (or from the start when one was stored).
  const [chosenAt, setChosenAt] = useState<number | null>(() => (ctx.maxRange ? 0 : null));
  const [questionShown, setQuestionShown] = useState(false);
  const [sliderShown, setSliderShown] = useState(false);
  const [moved, setMoved] = useState(false);

  useEffect(() => {
    const t = setTimeout(() => setRangesShown(true), 600);
    return () => clearTimeout(t);
  }, []);

  useEffect(() => {
    if (chosenAt === null) return;
    const a = setTimeout(() => setQuestionShown(true), 1500);
    const b = setTimeout(() => setSliderShown(true), 2200);
    return () => {
      clearTimeout(a);
      clearTimeout(b);
    };
  }, [chosenAt]);

  const range = DAILY_CASE_RANGES.find((r) => r.id === ctx.maxRange) ?? null;
  return (
    <div className="j-screen">
      <h1 className="j-h j-anim">Dr. {doctorFirst(ctx.name)}, what's your personal record for cases in a day?</h1>
      {rangesShown && (
        <div className="fade-step mt-8 flex flex-wrap justify-center gap-2" role="radiogroup" aria-label="Cases in a day">
          {DAILY_CASE_RANGES.map((r) => (
            <ChoiceButton
              key={r.id}
              checked={ctx.maxRange === r.id}
              className="rounded-xl border px-5 py-3 text-lg"
              onClick={() => {
                update({ maxRange: r.id });
                if (chosenAt === null) setChosenAt(Date.now());
              }}
            >
              {r.label}
            </ChoiceButton>
          ))}
        </div>
      )}
      {range && (
        <div className="bm-meter-pop mt-6" data-testid="range-meter">
          <div className="text-4xl font-semibold">
            {range.pct}
            <span>%</span>
          </div>
          <div className="text-sm text-white/60">ahead of the world's radiologists</div>
          <div className="mt-1 text-white/80">{range.tag}</div>
        </div>
      )}
      {questionShown && (
        <p className="j-sub fade-step">And can I assume it takes you about {minutesText(ctx.minutes)} minutes per report on average?</p>
      )}
      {sliderShown && (
        <div className="fade-step mt-6 w-96">
          <input
            type="range"
            min={1}
            max={20}
            step={1}
            value={ctx.minutes}
            aria-label="Minutes per report"
            className="w-full"
            onChange={(e) => {
              setMoved(true);
              update({ minutes: Number(e.target.value) });
            }}
          />
          <div className="flex justify-between text-xs text-white/50">
            <span>1 MIN</span>
            <span>10</span>
            <span>20+ MIN</span>
          </div>
          <div className="j-hint">{moved ? minutesReaction(ctx.minutes) : 'Drag to set your average'}</div>
        </div>
      )}
      {range && moved && (
        <div className="j-cta-row">
          <button type="button" className="j-btn lg" onClick={next}>
            Let's try Quorel
          </button>
        </div>
      )}
    </div>
  );
}
