// Where the validation cards go: the list beside the report panel on the side with room, the
// detail card beside the list, both kept inside the viewport.
import type { Viewport } from '../window/geometry';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type { Viewport };

export const LIST_WIDTH = 300;
export const DETAIL_WIDTH = 330;
const GAP = 12;
const DETAIL_GAP = 10;
const EDGE = 8;
const MIN_HEIGHT = 160;

export type Side = 'right' | 'left';

export interface ListPlacement {
  side: Side;
  left: number;
  top: number;
  maxHeight: number;
}

const clampTop = (top: number, vh: number, reserve: number) => Math.max(12, Math.min(top, vh - reserve));
const maxHeightAt = (top: number, vh: number) => Math.max(MIN_HEIGHT, vh - top - 12);

/** The card list: right of the panel when there is room for both cards there, or more room than on the left. */
export function placeCardList(panel: Box, line: Box, viewport: Viewport): ListPlacement {
  const roomRight = viewport.width - panel.right;
  const roomLeft = panel.left;
  const side: Side = roomRight >= LIST_WIDTH + DETAIL_WIDTH + 30 || roomRight >= roomLeft ? 'right' : 'left';
  const left = side === 'right' ? panel.right + GAP : Math.max(12, panel.left - GAP - LIST_WIDTH);
  const top = clampTop(line.top, viewport.height, 200);
  return { side, left, top, maxHeight: maxHeightAt(top, viewport.height) };
}

/** The detail card: beside the list on its side, moved over when it would leave the viewport. */
export function placeDetail(list: Pick<ListPlacement, 'side' | 'left'>, entryTop: number, viewport: Viewport): { left: number; top: number; maxHeight: number } {
  const rightOf = list.left + LIST_WIDTH + DETAIL_GAP;
  const leftOf = list.left - DETAIL_GAP - DETAIL_WIDTH;
  let left = list.side === 'right' ? rightOf : leftOf;
  if (left + DETAIL_WIDTH > viewport.width - EDGE) left = leftOf;
  if (left < EDGE) left = rightOf;
  const top = clampTop(entryTop, viewport.height, 220);
  return { left, top, maxHeight: maxHeightAt(top, viewport.height) };
}
