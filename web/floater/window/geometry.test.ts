import { describe, it, expect } from 'vitest';
import { anchorFromWindow, beyondDragThreshold, bubbleWindowHeight, needsResize, panelWidth, placeDock } from './geometry';

describe('report dock placement', () => {
  it.each([
    [400, 368],
    [1536, 520],
    [566, 520],
  ])('a %s px viewport gives a %s px panel', (vw, w) => expect(panelWidth(vw)).toBeCloseTo(w));

  it('keeps 8 px between the dock and every edge, and centres without an anchor', () => {
    const view = { width: 1000, height: 800 };
    // dock: 520 x (512 + 62); half extents 268 x 295
    expect(placeDock({ centerX: -50, centerY: 5000 }, view)).toEqual({ centerX: 268, centerY: 505 });
    expect(placeDock({ centerX: 5000, centerY: -1 }, view)).toEqual({ centerX: 732, centerY: 295 });
    expect(placeDock(null, view)).toEqual({ centerX: 500, centerY: 400 });
    expect(placeDock({ centerX: 400, centerY: 350 }, view)).toEqual({ centerX: 400, centerY: 350 });
  });
});

describe('anchor from the window', () => {
  it.each([
    [{ position: { x: 100, y: 80 }, size: { width: 413, height: 160 }, scale: 1, monitor: { position: { x: 0, y: 0 } } }, 306.5, 160],
    [{ position: { x: 2020, y: 900 }, size: { width: 500, height: 200 }, scale: 1.25, monitor: { position: { x: 1920, y: 0 } } }, 280, 800],
    [{ position: { x: 10, y: 10 }, size: { width: 20, height: 20 }, scale: 2, monitor: null }, 10, 10],
  ])('%j', (read, x, y) => expect(anchorFromWindow(read)).toEqual({ centerX: x, centerY: y }));
});

describe('bubble height and thresholds', () => {
  it('adds the chrome and scales by the device pixel ratio (1 when unknown)', () => {
    expect(bubbleWindowHeight(100, 1.25)).toBe(278);
    expect(bubbleWindowHeight(100.4, undefined)).toBe(222);
  });
  it.each([
    [300, 293, false],
    [300, 292, true],
    [300, 0, true],
    [0, 0, false],
  ])('height %d after %d: resize %s', (h, last, want) => expect(needsResize(h, last)).toBe(want));
  it.each([
    [5, 0, false],
    [-5, 5, false],
    [6, 0, true],
    [0, -6, true],
  ])('moved (%d, %d): drag %s', (dx, dy, want) => expect(beyondDragThreshold(dx, dy)).toBe(want));
});
