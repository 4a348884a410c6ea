// What a signed-out user leaves behind in a window: nothing. The floater's case (report, text,
// transcript, interrupt, validation, versions, history), the dictation service's words and the
// list of recent reports are all forgotten when the signed-in user goes or changes.
import { bulletproofDictationService } from '../dictation/bulletproofDictationService';
import { useAuthStore } from '../core/stores';
import { initialFloaterState } from './state/floaterStore';
import type { FloaterSession } from './session/floaterSession';
import { useReportsStore } from '../core/reports';

export function forgetSignedOutUser(session: FloaterSession): void {
  session.forget();
  session.store.setState({ ...initialFloaterState });
  try {
    bulletproofDictationService.resetTranscript();
  } catch (err) {
    console.error('Dictation reset failed:', err);
  }
  useReportsStore.setState({ reports: [], isLoading: false, error: null });
}

/** Forgets the previous user's data in this window whenever the signed-in user goes or changes. */
export function forgetOnUserChange(session: FloaterSession): () => void {
  return useAuthStore.subscribe((s, prev) => {
    const before = prev.isAuthenticated ? (prev.user?.id ?? null) : null;
    const now = s.isAuthenticated ? (s.user?.id ?? null) : null;
    if (before !== null && before !== now) forgetSignedOutUser(session);
  });
}
