// Following one press of the pointer until it is released, for the drag hooks. A new press ends
// the one before it, and so does the component going.
import { useCallback, useEffect, useRef } from 'react';

export type PointerFollower = (move: (ev: PointerEvent, stop: () => void) => void) => void;

export function usePointerFollow(): PointerFollower {
  const held = useRef<(() => void) | null>(null);
  useEffect(() => () => held.current?.(), []);
  return useCallback((move) => {
    held.current?.();
    const onMove = (ev: PointerEvent) => move(ev, stop);
    const stop = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', stop);
      held.current = null;
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', stop);
    held.current = stop;
  }, []);
}
