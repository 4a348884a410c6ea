// Moving the floater window by its pill, bubble header or empty area: a press that travels more
// than 5 px hands over to the shell's native window drag; a shorter one stays a click.
import { useCallback, useRef, type PointerEvent as ReactPointerEvent } from 'react';
import { currentHostWindow } from '../../core/bridge';
import { beyondDragThreshold } from './geometry';
import { usePointerFollow } from './usePointerFollow';

const NOT_A_WINDOW_HANDLE = 'button, [role="button"], textarea, [contenteditable="true"], [contenteditable=""], .quor-bubble-body';

export function startsWindowDrag(target: EventTarget | null): boolean {
  return !(target instanceof Element && target.closest(NOT_A_WINDOW_HANDLE));
}

export function useWindowDrag(startDragging: () => Promise<void> = () => currentHostWindow().startDragging()) {
  const pressTime = useRef(0);
  const follow = usePointerFollow();

  const onPointerDown = useCallback(
    (e: ReactPointerEvent) => {
      if (e.button !== 0 || !startsWindowDrag(e.target)) return;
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
    [startDragging, follow],
  );

  /** True when the last press on the handle did not turn into a drag. */
  const pressWasClick = useCallback(() => pressTime.current !== 0, []);

  return { onPointerDown, pressWasClick };
}
