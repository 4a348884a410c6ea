// What a signed-out user leaves behind in a window: nothing. The floater's case (report, text,
// transcript, interrupt, validation, versions, history), the dictation session with its words,
// the list of recent reports and the window's report-mode size are all gone when the signed-in
// user goes or changes.
import { bulletproofDictationService } from '../dictation/bulletproofDictationService';
import { currentHostWindow, invokeCommand, isInsideHostShell } from '../core/bridge';
import { useAuthStore } from '../core/stores';
import { initialFloaterState, type FloaterMode } from './state/floaterStore';
import type { FloaterSession } from './session/floaterSession';
import { useReportsStore } from '../core/reports';

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export interface SignOutDeps {
  dictation?: Pick<typeof bulletproofDictationService, 'endSession'>;
  invoke?: Invoke;
  insideHost?: () => boolean;
  /** The window's outer size as the shell reports it now. */
  readSize?: () => Promise<{ width: number; height: number }>;
  sleep?: (ms: number) => Promise<void>;
}

/** How long the collapse waits for the shell to report the size it has just set. */
export const SIZE_SETTLE_BOUND_MS = 1000;
const SIZE_POLL_MS = 50;

let windowReset: Promise<void> = Promise.resolve();
/** The window's way back to the collapsed pill after the last sign-out; hiding it waits for this. */
export const signOutWindowReset = (): Promise<void> => windowReset;

/**
 * The host shows a hidden floater as it was: a window left over the whole monitor (report mode)
 * or as the bubble would come back so for the next user. Put it back to the collapsed pill at
 * its place: out of report mode, then collapsed around the bubble that leaves. The collapse keeps
 * the window's centre and bottom, so it waits until the shell reports the bubble's size rather
 * than the monitor's it had a moment before.
 */
async function collapseWindow(mode: FloaterMode, deps: Required<Pick<SignOutDeps, 'invoke' | 'readSize' | 'sleep'>>): Promise<void> {
  if (mode === 'report') {
    const before = await deps.readSize().catch(() => null);
    await deps.invoke('set_floater_report_mode', { enabled: false });
    for (let waited = 0; before && waited < SIZE_SETTLE_BOUND_MS; waited += SIZE_POLL_MS) {
      const now = await deps.readSize().catch(() => null);
      if (!now || now.width !== before.width || now.height !== before.height) break;
      await deps.sleep(SIZE_POLL_MS);
    }
  }
  if (mode !== 'collapsed') await deps.invoke('toggle_floater', { expanded: false });
}

export function forgetSignedOutUser(session: FloaterSession, deps: SignOutDeps = {}): void {
  const mode = session.store.getState().mode;
  if ((deps.insideHost ?? isInsideHostShell)()) {
    windowReset = collapseWindow(mode, {
      invoke: deps.invoke ?? invokeCommand,
      readSize: deps.readSize ?? (() => currentHostWindow().outerSize()),
      sleep: deps.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms))),
    }).catch((err) => console.error('Failed to collapse the floater on sign-out:', err));
  }
  session.forget();
  session.store.setState({ ...initialFloaterState });
  try {
    (deps.dictation ?? bulletproofDictationService).endSession();
  } catch (err) {
    console.error('Ending dictation failed:', err);
  }
  useReportsStore.setState({ reports: [], isLoading: false, error: null });
}

/** Forgets the previous user's data in this window whenever the signed-in user goes or changes. */
export function forgetOnUserChange(session: FloaterSession, deps: SignOutDeps = {}): () => void {
  return useAuthStore.subscribe((s, prev) => {
    const before = prev.isAuthenticated ? (prev.user?.id ?? null) : null;
    const now = s.isAuthenticated ? (s.user?.id ?? null) : null;
    if (before !== null && before !== now) forgetSignedOutUser(session, deps);
  });
}
