import { describe, expect, it } from 'vitest';
import { BLUR, PATCHES, REACH, blurredAt, parseColour, patchAt, patchGradient } from './authBackdrop';
import { PATCH_GRADIENTS } from './backdropGradients';

// The blur done the slow way: the patch's pixels weighted by a 2-D Gaussian around the point.
function bruteForce(patch: (typeof PATCHES)[number], r: number) {
  const colours = { from: parseColour(patch.from), mid: parseColour(patch.mid) };
  const half = Math.ceil(patch.size / 2);
  const out = [0, 0, 0, 0];
  for (let y = -half; y <= half; y += 1) {
    for (let x = -half; x <= half; x += 1) {
      const g = patchAt(patch.size, colours, Math.hypot(x, y));
      if (g[3] === 0) continue;
      const w = Math.exp(-((x - r) ** 2 + y * y) / (2 * BLUR * BLUR)) / (2 * Math.PI * BLUR * BLUR);
      for (let c = 0; c < 4; c += 1) out[c]! += g[c]! * w;
    }
  }
  return out;
}

function parseStops(gradient: string) {
  return [...gradient.matchAll(/rgba\(([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+)\) ([\d.]+)px/g)].map((m) => {
    const [r, g, b, a, at] = m.slice(1).map(Number) as [number, number, number, number, number];
    return { at, premultiplied: [r * a, g * a, b * a, a] };
  });
}

describe('the pre-blurred patch', () => {
  it('matches a direct 2-D blur of the patch from its centre to past its edge', () => {
    for (const patch of [PATCHES[2]!, PATCHES[4]!]) {
      for (const r of [0, patch.size / 4, patch.size / 2, patch.size / 2 + BLUR, patch.size / 2 + 2 * BLUR]) {
        const want = bruteForce(patch, r);
        const got = blurredAt(patch, r);
        // Colour channels to a tenth of a level, alpha to a thousandth of a level.
        for (let c = 0; c < 3; c += 1) expect(Math.abs(got[c]! - want[c]!)).toBeLessThan(0.1);
        expect(Math.abs(got[3] - want[3]!)).toBeLessThan(0.001 / 255 + 1e-4 * want[3]!);
      }
    }
  });

  it('is drawn by gradient stops within half a level of the blurred patch, fading out by its reach', () => {
    for (const patch of PATCHES) {
      const stops = parseStops(patchGradient(patch));
      const radius = patch.size / 2 + REACH;
      expect(stops[0]!.at).toBe(0);
      expect(stops.at(-1)!.at).toBe(radius);
      expect(stops.at(-1)!.premultiplied[3]).toBe(0);
      for (let r = 0; r < radius; r += 3) {
        const i = stops.findIndex((s) => s.at > r) - 1;
        const [a, b] = [stops[i]!, stops[i + 1]!];
        const k = (r - a.at) / (b.at - a.at);
        const drawn = a.premultiplied.map((v, c) => v + (b.premultiplied[c]! - v) * k);
        const want = blurredAt(patch, r);
        for (let c = 0; c < 3; c += 1) expect(Math.abs(drawn[c]! - want[c]!)).toBeLessThan(0.5);
        expect(Math.abs(drawn[3]! - want[3]!)).toBeLessThan(0.5 / 255);
      }
      // What lies past the reach is below what the patch's opacity lets show as one level.
      expect(blurredAt(patch, radius)[3] * patch.light * 255).toBeLessThan(0.5);
    }
  });
});

// The page ships the gradients written out; `vitest -u` on this file writes them anew.
describe('the written-out gradients', () => {
  it('are what the blur works out for every patch, in the patches\' order', async () => {
    const lines = PATCHES.map((p) => `  ${JSON.stringify(patchGradient(p))},`);
    const source = [
      '// Written by authBackdrop.test.ts (run it with -u after changing a patch): the gradients',
      "// patchGradient works out, so the sign-in page does not run the blur's arithmetic, which is",
      '// hot enough to be optimised and leaves the compilers\' memory behind in the window.',
      'export const PATCH_GRADIENTS: readonly string[] = [',
      ...lines,
      '];',
      '',
    ].join('\n');
    await expect(source).toMatchFileSnapshot('./backdropGradients.ts');
    expect(PATCH_GRADIENTS).toHaveLength(PATCHES.length);
  });
});
