import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  buildSandboxReport,
  CHEST_CASE,
  createTapRecognizer,
  placePopover,
  readAlongPosition,
  simulatedReportTime,
  styledSandboxReport,
} from './sandboxRules';

describe('simulatedReportTime', () => {
  it.each([
    [0, 15, 50],
    [200, 15, 110],
    [100, 1, 33],
    [30, 15, 40],
    [75.4, 15, 75],
    [100, 0, 100],
  ])('(%d, %d) = %d', (d, m, t) => expect(simulatedReportTime(d, m)).toBe(t));
});

describe('readAlongPosition', () => {
  const words = CHEST_CASE.dictation.split(/\s+/);
  it.each([
    ['the hyphenated age said as three words', '52 year old male CT chest', 4],
    ['the age as three words, then "male"', '52 year old male', 2],
    ['nothing heard', '', 0],
    ['a word one edit away', '52-year-old male CT chess', 4],
    ['a skipped word counts as read', '52-year-old male chest', 4],
    ['a word further than three ahead does not match', 'small', 0],
  ])('%s', (_what, heard, p) => expect(readAlongPosition(words, heard)).toBe(p));

  it.each([
    // A two-character expected word: only equal, or a spoken word of three or more that starts with it.
    [['ct'], 'ct', 1],
    [['ct'], 'cta', 1],
    [['ct'], 'cx', 0],
    [['ct'], 'c', 0],
    // Three or more characters: one edit matches, two do not.
    [['lobe'], 'lobes', 1],
    [['lobe'], 'robe', 1],
    [['lobe'], 'rope', 0],
    [['no'], 'on', 0],
  ])('%j heard as %j → %i', (exp, heard, p) => expect(readAlongPosition(exp, heard)).toBe(p));
});

describe('the sandbox report', () => {
  it('is built from the case with the suggestion on line 1', () => {
    const r = buildSandboxReport(CHEST_CASE, undefined);
    expect(r.history).toBe('52-year-old male. CT CHEST.');
    expect(r.protocol).toBe('Chest CT · non-contrast. Standard reformats.');
    expect(r.suggestion).toEqual({ lineIndex: 1, label: 'Obvious findings', text: CHEST_CASE.addedFinding.desc });
    expect(r.impression).toBe(CHEST_CASE.impression.standard);
  });

  it('"Make it mine" rewrites findings, impression and advice', () => {
    const r = styledSandboxReport(buildSandboxReport(CHEST_CASE, 'standard'), CHEST_CASE, {
      impression: 'concise',
      normals: 'brief',
      advice: 'omit',
    });
    expect(r.suggestion).toBeNull();
    expect(r.findings.at(-1)).toEqual({ anat: 'Negatives', desc: 'Otherwise unremarkable.' });
    expect(r.impression).toBe(CHEST_CASE.impression.concise);
    expect(r.advice).toBe('');
  });
});

describe('Alt taps', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const recognizer = () => {
    const seen: string[] = [];
    const r = createTapRecognizer({ onDouble: () => seen.push('double'), onSingle: () => seen.push('single') }, () => Date.now());
    return { r, seen };
  };

  it('two taps 399 ms apart are a double tap; 400 ms apart are single taps, the second restarting the wait', () => {
    const a = recognizer();
    a.r.tap();
    vi.advanceTimersByTime(399);
    a.r.tap();
    vi.advanceTimersByTime(1000);
    expect(a.seen).toEqual(['double']);

    const b = recognizer();
    b.r.tap();
    vi.advanceTimersByTime(400);
    b.r.tap();
    vi.advanceTimersByTime(419);
    expect(b.seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(b.seen).toEqual(['single']);
  });

  it('a single tap fires 420 ms later', () => {
    const a = recognizer();
    a.r.tap();
    vi.advanceTimersByTime(419);
    expect(a.seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(a.seen).toEqual(['single']);
  });
});

describe('tour popover placement', () => {
  const vp = { width: 1280, height: 800 };
  it('stands below with room, above without; centred and clamped', () => {
    expect(placePopover({ left: 600, top: 100, width: 80, height: 30 }, vp, 'below')).toEqual({ left: 480, top: 144, above: false, arrow: 160 });
    const low = placePopover({ left: 0, top: 700, width: 40, height: 30 }, vp, 'below');
    expect(low).toEqual({ left: 16, top: 686, above: true, arrow: 20 });
  });
  it('stands left of the ring, or right when there is no room', () => {
    expect(placePopover({ left: 900, top: 400, width: 100, height: 40 }, vp, 'left')).toEqual({ left: 566, top: 336, above: false, arrow: 84 });
    expect(placePopover({ left: 100, top: 10, width: 100, height: 40 }, vp, 'left').left).toBe(214);
  });
});
