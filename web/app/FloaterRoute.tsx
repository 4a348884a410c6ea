import { useEffect, useRef, useState } from 'react';
import { invokeCommand, isInsideHostShell } from '../core/bridge';
import { AUTH_STORAGE_KEY, useAuthStore } from '../core/stores/authStore';
import { RadiologistFloater } from '../floater/RadiologistFloater';
import { forgetOnUserChange } from '../floater/signOut';
import { createFloaterSession, type FloaterSession } from '../floater/session/floaterSession';

// Roles whose floater is not built yet: their window stays hidden rather than an empty
// always-on-top frame.
const hasFloater = (role: string | undefined) => role !== 'qc_reviewer';

/** The floater window follows the main window's sign-in and sign-out through local storage. */
export function FloaterRoute({ session: given }: { session?: FloaterSession }) {
  // One session for the window's life: a generation outlasts a minimised or re-mounted floater.
  const [session] = useState(() => given ?? createFloaterSession());
  const user = useAuthStore((s) => s.user);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const shown = isAuthenticated && user !== null && hasFloater(user.role);

  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === AUTH_STORAGE_KEY) void useAuthStore.persist.rehydrate();
    };
    window.addEventListener('storage', onStorage);
    const stopForgetting = forgetOnUserChange(session);
    return () => {
      window.removeEventListener('storage', onStorage);
      stopForgetting();
    };
  }, [session]);

  // Signed out after a floater was shown, or a role without a floater: the window goes away (the
  // main window opens it again after the next sign-in). A window opened before anyone signed in
  // is left as the host made it.
  const wasShown = useRef(false);
  const floaterless = isAuthenticated && user !== null && !hasFloater(user.role);
  useEffect(() => {
    const was = wasShown.current;
    wasShown.current = shown;
    if (shown || !isInsideHostShell()) return;
    const hide = () => void invokeCommand('hide_floater', {}).catch((err) => console.error('Failed to hide floater:', err));
    if (was || floaterless) hide();
    if (!floaterless) return;
    // The main window's pages open the floater again as they show; it stays hidden.
    const onVisible = () => {
      if (document.visibilityState === 'visible') hide();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => document.removeEventListener('visibilitychange', onVisible);
  }, [shown, floaterless]);

  if (!shown) return null;
  return <RadiologistFloater session={session} />;
}
