// Start-up registration of the saved system-wide chords with the host. Nothing waits for it.
import { invokeCommand } from '../bridge/host';
import { defaultFloaterShortcut, loadFloaterShortcut, loadPttShortcut } from './chords';

export function registerShortcutsAtStartup(): void {
  const floater = loadFloaterShortcut() ?? defaultFloaterShortcut();
  invokeCommand('update_global_shortcut', { modifiers: floater.modifiers, code: floater.code }).catch((err) =>
    console.error('Failed to restore global shortcut:', err),
  );
  const ptt = loadPttShortcut();
  if (ptt) {
    invokeCommand('update_ptt_shortcut', { modifiers: ptt.modifiers, code: ptt.code }).catch((err) =>
      console.error('Failed to restore PTT shortcut:', err),
    );
  }
}
