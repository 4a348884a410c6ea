// The radiologist floater's window drag: its pill, bubble header or empty area are handles; the
// bubble's text is not.
import { currentHostWindow } from '../../core/bridge';
import { useWindowDrag as useCoreWindowDrag } from '../../core/hooks';

const NOT_A_WINDOW_HANDLE = 'button, [role="button"], textarea, [contenteditable="true"], [contenteditable=""], .quor-bubble-body';

export function startsWindowDrag(target: EventTarget | null): boolean {
  return !(target instanceof Element && target.closest(NOT_A_WINDOW_HANDLE));
}

export function useWindowDrag(startDragging: () => Promise<void> = () => currentHostWindow().startDragging()) {
  return useCoreWindowDrag(startDragging, NOT_A_WINDOW_HANDLE);
}
