// What a signed-out user leaves behind in a window: nothing. The floater's case (report, text,
// transcript, interrupt, validation, versions, history), the dictation session with its words,
// the list of recent reports and the window's report-mode size are all gone when the signed-in
// user goes or changes.
import { bulletproofDictationService } from '../dictation/bulletproofDictationService';
import { invokeCommand, isInsideHostShell } from '../core/bridge';
import { useAuthStore } from '../core/stores';
import { initialFloaterState, type FloaterMode } from './state/floaterStore';
import type { FloaterSession } from './session/floaterSession';
import { useReportsStore } from '../core/reports';

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export interface SignOutDeps {
  dictation?: Pick<typeof bulletproofDictationService, 'endSession'>;
  invoke?: Invoke;
  insideHost?: () => boolean;
}

/**
 * The host shows a hidden floater as it was: a window left over the whole monitor (report mode)
 * or as the bubble would come back so for the next user. Put it back to the collapsed pill at
 * its place. Both requests go out at once, before the window is hidden, and in this order.
 */
function collapseWindow(mode: FloaterMode, invoke: Invoke): void {
  const failed = (err: unknown) => console.error('Failed to collapse the floater on sign-out:', err);
  if (mode === 'report') invoke('set_floater_report_mode', { enabled: false }).catch(failed);
  if (mode !== 'collapsed') invoke('toggle_floater', { expanded: false }).catch(failed);
}

export function forgetSignedOutUser(session: FloaterSession, deps: SignOutDeps = {}): void {
  const mode = session.store.getState().mode;
  if ((deps.insideHost ?? isInsideHostShell)()) collapseWindow(mode, deps.invoke ?? invokeCommand);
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
