// Placement rules of the floater in its window: the report dock's size and clamped anchor, the
// anchor taken from the window's place on its monitor, the bubble's height to ask the host for,
// and the drag threshold.

export interface Point {
  centerX: number;
  centerY: number;
}

export interface Viewport {
  width: number;
  height: number;
}

export const DOCK_INSET_PX = 8;
export const DOCK_GAP_PX = 10;
export const CONTROL_PILL_HEIGHT_PX = 52;
export const BUBBLE_CHROME_PX = 122;
export const RESIZE_MIN_CHANGE_PX = 8;

export const panelWidth = (vw: number): number => Math.min(520, 0.92 * vw);

/** The panel, the gap and the control pill below it. */
export const dockHeight = (vh: number): number => Math.min(0.64 * vh, 560) + DOCK_GAP_PX + CONTROL_PILL_HEIGHT_PX;

export function halfExtents(view: Viewport): { hx: number; hy: number } {
  return { hx: panelWidth(view.width) / 2 + DOCK_INSET_PX, hy: dockHeight(view.height) / 2 + DOCK_INSET_PX };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);

/** The dock's centre: the anchor (or the viewport's centre) kept 8 px inside the viewport. */
export function placeDock(anchor: Point | null, view: Viewport, extents = halfExtents(view)): Point {
  const x = anchor?.centerX ?? view.width / 2;
  const y = anchor?.centerY ?? view.height / 2;
  return {
    centerX: clamp(x, extents.hx, view.width - extents.hx),
    centerY: clamp(y, extents.hy, view.height - extents.hy),
  };
}

export interface WindowRead {
  position: { x: number; y: number };
  size: { width: number; height: number };
  scale: number;
  monitor: { position?: { x: number; y: number } } | null;
}

/** The window's centre in CSS pixels relative to its monitor: where the report panel opens. */
export function anchorFromWindow(r: WindowRead): Point {
  const mx = r.monitor?.position?.x ?? 0;
  const my = r.monitor?.position?.y ?? 0;
  return {
    centerX: (r.position.x + r.size.width / 2 - mx) / r.scale,
    centerY: (r.position.y + r.size.height / 2 - my) / r.scale,
  };
}

/** Physical pixels for the bubble's window: the transcript's height plus the bubble's chrome. */
export function bubbleWindowHeight(scrollHeight: number, devicePixelRatio: number | undefined): number {
  return Math.round((scrollHeight + BUBBLE_CHROME_PX) * (devicePixelRatio || 1));
}

export const needsResize = (height: number, lastSent: number): boolean => Math.abs(height - lastSent) >= RESIZE_MIN_CHANGE_PX;

export { beyondDragThreshold } from '../../core/hooks';
