// Import this first in a window's entry module: it must run before any other module's code
// reads the online flag or a saved chord.
import { forceOnlineInsideHost } from './adaptations';
import { migrateLegacyShortcutKeys } from '../chords/chords';

forceOnlineInsideHost();
migrateLegacyShortcutKeys();
