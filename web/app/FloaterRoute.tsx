import { useEffect, useRef, useState } from 'react';
import { invokeCommand, isInsideHostShell } from '../core/bridge';
import { AUTH_STORAGE_KEY, useAuthStore } from '../core/stores/authStore';
import { RadiologistFloater } from '../floater/RadiologistFloater';
import { QcFloater } from '../qc/floater/QcFloater';
import { forgetOnUserChange, signOutWindowReset } from '../floater/signOut';
import { createFloaterSession, type FloaterSession } from '../floater/session/floaterSession';

/** The floater window follows the main window's sign-in and sign-out through local storage. */
export function FloaterRoute({ session: given }: { session?: FloaterSession }) {
  // One session for the window's life: a generation outlasts a minimised or re-mounted floater.
  const [session] = useState(() => given ?? createFloaterSession());
  const user = useAuthStore((s) => s.user);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const shown = isAuthenticated && user !== null;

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

  // Signed out after a floater was shown: the window goes away (the main window opens it again
  // after the next sign-in). A window opened before anyone signed in is left as the host made it.
  const wasShown = useRef(false);
  useEffect(() => {
    const was = wasShown.current;
    wasShown.current = shown;
    if (shown || !isInsideHostShell() || !was) return;
    // Hidden once it is back to the collapsed pill, so it shows so for the next user.
    void signOutWindowReset()
      .then(() => invokeCommand('hide_floater', {}))
      .catch((err) => console.error('Failed to hide floater:', err));
  }, [shown]);

  if (!shown) return null;
  if (user?.role === 'qc_reviewer') return <QcFloater key={user.id} />;
  return <RadiologistFloater session={session} />;
}
