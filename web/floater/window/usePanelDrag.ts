// Moving the report panel inside the full-monitor window: the anchor follows the pointer,
// kept 8 px inside the viewport. The window itself stays put in report mode.
import { useCallback, type PointerEvent as ReactPointerEvent } from 'react';
import { halfExtents, placeDock, type Point, type Viewport } from './geometry';
import { usePointerFollow } from '../../core/hooks';

const NOT_A_PANEL_HANDLE =
  'button, [role="button"], textarea, input, [contenteditable="true"], [contenteditable=""], .quor-report-tabs, .quor-tpl-menu';

export function usePanelDrag(placed: Point, viewport: () => Viewport, setAnchor: (p: Point) => void) {
  const follow = usePointerFollow();

  const onPointerDown = useCallback(
    (e: ReactPointerEvent) => {
      if (e.button !== 0) return;
      if (e.target instanceof Element && e.target.closest(NOT_A_PANEL_HANDLE)) return;
      e.preventDefault();
      const view = viewport();
      const extents = halfExtents(view);
      const start = { ...placed };
      const sx = e.clientX;
      const sy = e.clientY;
      follow((ev) => {
        setAnchor(placeDock({ centerX: start.centerX + ev.clientX - sx, centerY: start.centerY + ev.clientY - sy }, view, extents));
      });
    },
    [placed, viewport, setAnchor, follow],
  );

  return { onPointerDown };
}
