// One frame of the pill's wave: each bar eases toward a target drawn from the live levels, a
// synthetic wave while listening without levels, or a flat line when idle.
export const WAVE_BARS = 21;
export const WAVE_WIDTH = 84;
export const WAVE_HEIGHT = 26;
export const BAR_WIDTH = 2.6;
export const BAR_PITCH = 4;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export interface WaveState {
  values: number[];
  phase: number;
}

export const createWaveState = (): WaveState => ({ values: new Array(WAVE_BARS).fill(0.08), phase: 0 });

/** Advances the wave by one frame; `levels` null when there are none. */
export function stepWave(state: WaveState, levels: number[] | null, listening: boolean, random: () => number = Math.random): void {
  const idle = !listening;
  state.phase += idle ? 0.05 : 0.16;
  for (let i = 0; i < WAVE_BARS; i++) {
    let target: number;
    if (levels && levels.length > 0) {
      target = clamp(1.7 * (levels[Math.floor((i / WAVE_BARS) * levels.length)] ?? 0), 0.06, 1);
    } else if (listening) {
      const φ = state.phase;
      const raw = Math.abs(0.45 + 0.4 * Math.sin(φ - 0.35 * i) + 0.35 * Math.sin(1.7 * φ - 0.12 * i));
      target = clamp(raw * (0.6 + 0.5 * random()), 0.08, 1);
    } else {
      target = 0.08;
    }
    const rate = idle && !levels ? 0.12 : 0.35;
    state.values[i] += (target - state.values[i]) * rate;
  }
}

export const barOpacity = (value: number, idleWithoutLevels: boolean): number => (idleWithoutLevels ? 0.28 : 0.55 + 0.45 * value);
export const barHeightPx = (value: number): number => Math.max(2, value * WAVE_HEIGHT);
