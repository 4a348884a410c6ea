// Moving a floater window by its handle: a press that travels more than 5 px hands over to the
// shell's native window drag; a shorter one stays a click.
import { useCallback, useRef, type PointerEvent as ReactPointerEvent } from 'react';
import { currentHostWindow } from '../bridge/host';
import { usePointerFollow } from './usePointerFollow';

export const DRAG_THRESHOLD_PX = 5;

export const beyondDragThreshold = (dx: number, dy: number): boolean => Math.abs(dx) > DRAG_THRESHOLD_PX || Math.abs(dy) > DRAG_THRESHOLD_PX;

const CONTROLS = 'button, [role="button"], textarea, input';

/** `notAHandle` names the elements a press on which is theirs, not the window's. */
export function useWindowDrag(
  startDragging: () => Promise<void> = () => currentHostWindow().startDragging(),
  notAHandle: string = CONTROLS,
) {
  const pressTime = useRef(0);
  const follow = usePointerFollow();

  const onPointerDown = useCallback(
    (e: ReactPointerEvent) => {
      if (e.button !== 0 || (e.target instanceof Element && e.target.closest(notAHandle))) return;
      e.preventDefault();
      const sx = e.clientX;
      const sy = e.clientY;
      follow((ev, stop) => {
        if (!beyondDragThreshold(ev.clientX - sx, ev.clientY - sy)) return;
        stop();
        pressTime.current = 0;
        startDragging().catch((err) => console.error('Failed to start dragging:', err));
      });
      pressTime.current = Date.now();
    },
    [startDragging, follow, notAHandle],
  );

  /** True when the last press on the handle did not turn into a drag. */
  const pressWasClick = useCallback(() => pressTime.current !== 0, []);

  return { onPointerDown, pressWasClick };
}
