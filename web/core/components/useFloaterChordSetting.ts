// The floater window's chord as both settings pages offer it: stored locally and held by the host.
import { invokeCommand } from '../bridge/host';
import {
  chordFromKeyEvent,
  clearFloaterShortcut,
  defaultFloaterShortcut,
  isValidGlobalChord,
  loadFloaterShortcut,
  saveFloaterShortcut,
} from '../chords/chords';
import { floaterChordRefusal } from '../chords/chordSetting';
import { useChordSetting, type ChordSetting } from './useChordSetting';

const registerFloaterChord = (chord: { modifiers: string[]; code: string }) =>
  invokeCommand('update_global_shortcut', { modifiers: chord.modifiers, code: chord.code });

/** `inUseText` is the page's own words for a chord another program holds. */
export function useFloaterChordSetting(inUseText: string): ChordSetting {
  return useChordSetting({
    defaultChord: defaultFloaterShortcut(),
    load: loadFloaterShortcut,
    store: saveFloaterShortcut,
    clear: clearFloaterShortcut,
    fromKeyEvent: chordFromKeyEvent,
    isValid: isValidGlobalChord,
    refuse: floaterChordRefusal,
    register: registerFloaterChord,
    inUseText,
  });
}
