// The page's own Alt-key watcher: while a page window has the keyboard focus the host's
// keyboard hook may not see the keys, so the page emits the same two events itself.
import { isMacPlatform } from '../chords/chords';
import { emitEvent } from './host';

const isAltKey = (e: KeyboardEvent) => e.key === 'Alt' || e.code === 'AltLeft' || e.code === 'AltRight';

export function installAltTapHandler(target: Window = window): () => void {
  if (isMacPlatform()) return () => {};
  let altHeld = false;
  let otherKey = false;

  const emit = (name: string) => {
    emitEvent(name).catch((err) => console.error(`Failed to emit ${name}:`, err));
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (isAltKey(e)) {
      e.preventDefault();
      if (!altHeld) {
        altHeld = true;
        otherKey = false;
      }
      return;
    }
    if (!altHeld) return;
    otherKey = true;
    if (e.code === 'KeyC' && e.altKey) {
      e.preventDefault();
      emit('floater-generate');
    }
  };

  const onKeyUp = (e: KeyboardEvent) => {
    if (!isAltKey(e)) return;
    e.preventDefault();
    if (altHeld && !otherKey) emit('floater-option-tap');
    altHeld = false;
    otherKey = false;
  };

  target.addEventListener('keydown', onKeyDown, true);
  target.addEventListener('keyup', onKeyUp, true);
  return () => {
    target.removeEventListener('keydown', onKeyDown, true);
    target.removeEventListener('keyup', onKeyUp, true);
  };
}
