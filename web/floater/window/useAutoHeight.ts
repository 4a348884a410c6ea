// The bubble's window follows its content: 300 ms after the text, the recording state or the
// mode changes, the host is asked for the new height when it moved by 8 px or more.
import { useEffect, useRef, type RefObject } from 'react';
import { invokeCommand } from '../../core/bridge';
import { bubbleWindowHeight, needsResize } from './geometry';

export const AUTO_HEIGHT_DELAY_MS = 300;

export function useAutoHeight(
  bodyRef: RefObject<HTMLElement | null>,
  expanded: boolean,
  changeKeys: unknown[],
  invoke: (command: string, args: Record<string, unknown>) => Promise<unknown> = invokeCommand,
) {
  const lastSent = useRef(0);
  useEffect(() => {
    if (!expanded) {
      lastSent.current = 0;
      return;
    }
    const timer = setTimeout(() => {
      const el = bodyRef.current;
      if (!el) return;
      const height = bubbleWindowHeight(el.scrollHeight, window.devicePixelRatio);
      if (!needsResize(height, lastSent.current)) return;
      lastSent.current = height;
      invoke('resize_floater_to_content', { height }).catch(() => {});
    }, AUTO_HEIGHT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [expanded, ...changeKeys]);
}
