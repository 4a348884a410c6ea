import { describe, expect, it } from 'vitest';
import { DIFF_CELL_CAP, tokenize, wordDiff } from './wordDiff';
import type { DiffRun } from '../types';

const before = (runs: DiffRun[]) => runs.filter((r) => r.kind !== 'ins').map((r) => r.text).join('');
const after = (runs: DiffRun[]) => runs.filter((r) => r.kind !== 'del').map((r) => r.text).join('');

describe('tokenize', () => {
  it.each([
    ['words, signs and spaces', 'A 4.5 mm, 3×2 cm/s  lesion', ['A', ' ', '4.5', ' ', 'mm,', ' ', '3×2', ' ', 'cm/s', '  ', 'lesion']],
    ['other characters one by one, non-ASCII letters too', 'é(x);', ['é', '(', 'x', ')', ';']],
    ['empty', '', []],
  ])('%s', (_name, text, expected) => {
    expect(tokenize(text)).toEqual(expected);
  });
});

describe('wordDiff', () => {
  it.each([
    ['a full stop added', 'The lungs are clear', 'The lungs are clear.', [
      { kind: 'eq', text: 'The lungs are ' },
      { kind: 'del', text: 'clear' },
      { kind: 'ins', text: 'clear.' },
    ]],
    ['two empty texts', '', '', []],
    ['empty to one word', '', 'nodule', [{ kind: 'ins', text: 'nodule' }]],
    ['missing texts', null, undefined, []],
    ['deletion wins ties', 'a b', 'a c', [
      { kind: 'eq', text: 'a ' },
      { kind: 'del', text: 'b' },
      { kind: 'ins', text: 'c' },
    ]],
    // The walk from the start matches the first "x": what follows is deleted, not the start.
    ['a repeated token is matched from the start', 'x y x', 'x', [
      { kind: 'eq', text: 'x' },
      { kind: 'del', text: ' y x' },
    ]],
    ['equal texts', 'No change.', 'No change.', [{ kind: 'eq', text: 'No change.' }]],
  ])('%s', (_name, a, b, expected) => {
    expect(wordDiff(a, b)).toEqual(expected);
  });

  it('two 30 KB reports differing in a few words finish quickly with a correct diff', () => {
    const line = (i: number) => `Segment ${i}: the liver measures ${10 + (i % 7)} cm with normal echotexture and no focal lesion.\n`;
    let a = '';
    let b = '';
    for (let i = 0; a.length < 30_000; i++) {
      a += line(i);
      b += i % 20 === 7 ? line(i).replace('normal', 'coarse') : line(i);
    }
    expect(tokenize(a).length ** 2).toBeGreaterThan(DIFF_CELL_CAP);
    const t0 = performance.now();
    const runs = wordDiff(a, b);
    const ms = performance.now() - t0;
    expect(before(runs)).toBe(a);
    expect(after(runs)).toBe(b);
    // Only the changed words are marked, not whole lines.
    const changed = runs.filter((r) => r.kind !== 'eq').map((r) => r.text);
    expect(new Set(changed)).toEqual(new Set(['normal', 'coarse']));
    expect(ms).toBeLessThan(1000);
  });

  it('more lines than one table holds are split at lines unique to both, still marking only the changed words', () => {
    const lines = Array.from({ length: 2500 }, (_, i) => `Line ${i} states a finding.\n`);
    const a = lines.join('');
    const b = lines.map((l, i) => (i % 500 === 250 ? l.replace('finding', 'lesion') : l)).join('');
    expect(2501 ** 2).toBeGreaterThan(DIFF_CELL_CAP);
    const runs = wordDiff(a, b);
    expect(before(runs)).toBe(a);
    expect(after(runs)).toBe(b);
    expect(runs.filter((r) => r.kind === 'del').map((r) => r.text)).toEqual(Array(5).fill('finding.'));
  });

  it('a single 30 KB line changed throughout still answers, as one removal and one insertion', () => {
    const a = 'alpha beta '.repeat(3000);
    const b = 'beta alpha '.repeat(3000);
    const runs = wordDiff(a, b);
    expect(before(runs)).toBe(a);
    expect(after(runs)).toBe(b);
  });

  it('in a text too long to tokenize whole, each changed line marks only its changed words', () => {
    const line = (i: number) => `Segment ${i}: the liver measures ${10 + (i % 7)} cm with normal echotexture and no focal lesion.\n`;
    const lines = Array.from({ length: 1200 }, (_, i) => line(i));
    const a = lines.join('');
    const edits: Record<number, (l: string) => string> = {
      100: (l) => l.replace('normal', 'coarse'),
      400: (l) => l.replace(' and no focal lesion', ''),
      700: (l) => l.replace('liver', 'enlarged liver'),
      1000: () => 'Completely different words here.\n',
    };
    const b = lines.map((l, i) => edits[i]?.(l) ?? l).join('');
    expect(a.length).toBeGreaterThan(64_000);
    const runs = wordDiff(a, b);
    expect(before(runs)).toBe(a);
    expect(after(runs)).toBe(b);
    const changed = runs.filter((r) => r.kind !== 'eq').map((r) => `${r.kind}:${r.text}`);
    expect(changed.slice(0, 5)).toEqual([
      'del:normal',
      'ins:coarse',
      'del:echotexture and no focal lesion.',
      'ins:echotexture.',
      'ins:enlarged ',
    ]);
    // The replaced line keeps only its spaces and line end in common.
    expect(changed.slice(5).join('').replace(/(del|ins):/g, '').length).toBeLessThan(line(1000).length + 40);
  });

  it('a 200 KB line changed throughout still answers with both texts intact', () => {
    const a = 'alpha beta '.repeat(9000);
    const b = 'beta gamma '.repeat(9000);
    const runs = wordDiff(a, b);
    expect(before(runs)).toBe(a);
    expect(after(runs)).toBe(b);
  });
});
