// The sign-in screen's drifting colour patches, drawn without a blur filter: each patch's gradient
// is blurred once here, in arithmetic, and painted as a plain radial gradient on a larger element,
// so the web view only moves and scales ready layers instead of re-blurring them every frame.

export interface Patch {
  size: number;
  light: number;
  dark: number;
  from: string;
  mid: string;
  name: string;
  secs: number;
}

export const PATCHES: Patch[] = [
  { size: 350, light: 0.3, dark: 0.2, from: '#ef4444', mid: '#ec4899', name: 'bubble1', secs: 18 },
  { size: 300, light: 0.25, dark: 0.15, from: '#ec4899', mid: '#d946ef', name: 'bubble2', secs: 22 },
  { size: 400, light: 0.25, dark: 0.15, from: '#a855f7', mid: 'rgb(139, 92, 246)', name: 'bubble3', secs: 20 },
  { size: 350, light: 0.25, dark: 0.15, from: '#6366f1', mid: '#3b82f6', name: 'bubble4', secs: 24 },
  { size: 250, light: 0.2, dark: 0.1, from: '#f97316', mid: '#ef4444', name: 'bubble5', secs: 16 },
];

// (stop %, top %, left %, scale); the last stop repeats the first.
export const PATHS: Record<string, Array<[number, number, number, number]>> = {
  bubble1: [[0, -5, -5, 1], [25, 20, 60, 1.1], [50, 60, 30, 0.9], [75, 10, 80, 1.05]],
  bubble2: [[0, 70, 80, 1], [25, 30, 10, 1.15], [50, 5, 50, 0.85], [75, 50, 70, 1.1]],
  bubble3: [[0, 40, 50, 1], [20, 10, 20, 1.1], [40, 60, 70, 0.9], [60, 80, 10, 1.05], [80, 20, 80, 0.95]],
  bubble4: [[0, 80, 10, 1], [25, 50, 80, 0.9], [50, 10, 40, 1.1], [75, 60, 5, 0.95]],
  bubble5: [[0, 20, 90, 1], [33, 70, 20, 1.2], [66, 30, 50, 0.85]],
};

/** Standard deviation of the patches' blur, in CSS px (the "3xl" blur). */
export const BLUR = 64;
/**
 * How far the blurred patch reaches past its own box: past 2.5 deviations less than a tenth of a
 * level is left, and every pixel more is composited on every frame.
 */
export const REACH = 2.5 * BLUR;
/** Spacing of the gradient stops: the blurred profile is smooth enough that this is exact to 8 bits. */
const STEP = 8;

type Rgba = [number, number, number, number];

export function parseColour(text: string): [number, number, number] {
  const hex = /^#([0-9a-f]{6})$/i.exec(text);
  if (hex) {
    const n = parseInt(hex[1]!, 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  const rgb = /^rgb\(\s*(\d+),\s*(\d+),\s*(\d+)\s*\)$/.exec(text);
  if (rgb) return [Number(rgb[1]), Number(rgb[2]), Number(rgb[3])];
  throw new Error(`unknown colour ${text}`);
}

type Colours = { from: [number, number, number]; mid: [number, number, number] };

/**
 * The unblurred patch, premultiplied, at `rho` px from its centre: `radial-gradient(circle, from 0%,
 * mid 50%, transparent 70%)` in a square box of `size`, whose ray reaches the box's corner.
 */
export function patchAt(size: number, { from: a, mid: b }: Colours, rho: number): Rgba {
  const t = rho / ((size / 2) * Math.SQRT2);
  if (t <= 0.5) {
    const k = t / 0.5;
    return [a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k, 1];
  }
  if (t <= 0.7) {
    const alpha = 1 - (t - 0.5) / 0.2;
    return [b[0] * alpha, b[1] * alpha, b[2] * alpha, alpha];
  }
  return [0, 0, 0, 0];
}

/** exp(-x)·I0(x), the scaled modified Bessel function of order 0 (polynomial fits, x ≥ 0). */
export function besselI0Scaled(x: number): number {
  if (x <= 3.75) {
    const t = (x / 3.75) ** 2;
    const i0 =
      1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    return i0 * Math.exp(-x);
  }
  const t = 3.75 / x;
  const p =
    0.39894228 +
    t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 + t * (0.00916281 +
      t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
  return p / Math.sqrt(x);
}

/**
 * The patch blurred by a Gaussian of deviation `sigma`, premultiplied, at `r` px from its centre.
 * For a round image the 2-D convolution reduces to one integral over the radius.
 */
export function blurredAt(patch: Pick<Patch, 'size' | 'from' | 'mid'>, r: number, sigma = BLUR): Rgba {
  const s2 = sigma * sigma;
  const colours = { from: parseColour(patch.from), mid: parseColour(patch.mid) };
  const outer = (patch.size / 2) * Math.SQRT2 * 0.7;
  const out: Rgba = [0, 0, 0, 0];
  const dr = 0.5;
  for (let rho = dr / 2; rho < outer; rho += dr) {
    const g = patchAt(patch.size, colours, rho);
    const w = (rho / s2) * Math.exp(-((r - rho) ** 2) / (2 * s2)) * besselI0Scaled((r * rho) / s2) * dr;
    for (let c = 0; c < 4; c += 1) out[c]! += g[c]! * w;
  }
  return out;
}

const fixed = (n: number, digits: number) => Number(n.toFixed(digits)).toString();

/**
 * The blurred patch as a gradient for an element `size + 2·REACH` px square centred on the
 * patch; colour stops are unpremultiplied, as gradients interpolate premultiplied.
 */
export function patchGradient(patch: Pick<Patch, 'size' | 'from' | 'mid'>): string {
  const radius = patch.size / 2 + REACH;
  const stops: string[] = [];
  for (let r = 0; r <= radius; r += STEP) {
    const [pr, pg, pb, a] = blurredAt(patch, r);
    const colour =
      a > 1e-6
        ? `rgba(${fixed(pr / a, 1)}, ${fixed(pg / a, 1)}, ${fixed(pb / a, 1)}, ${fixed(a, 4)})`
        : 'rgba(0, 0, 0, 0)';
    stops.push(`${colour} ${r}px`);
  }
  return `radial-gradient(circle ${radius}px at 50% 50%, ${stops.join(', ')}, rgba(0, 0, 0, 0) ${radius}px)`;
}

/**
 * Key frames that move a patch by transform alone: positions are per cent of the backdrop (a size
 * container), the element sits REACH px up and left of the patch's own box.
 */
export function patchKeyframes(): string {
  return Object.entries(PATHS)
    .map(([name, stops]) => {
      const [, t0, l0, s0] = stops[0]!;
      const frames = [...stops, [100, t0, l0, s0] as const]
        .map(([at, top, left, scale]) => `${at}% { transform: translate(${left}cqw, ${top}cqh) scale(${scale}); }`)
        .join(' ');
      return `@keyframes ${name} { ${frames} }`;
    })
    .join('\n');
}
