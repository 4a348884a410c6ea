// The window's floater session, for every part of the floater page below the window's root.
import { createContext, useContext, type ReactNode } from 'react';
import type { FloaterSession } from './floaterSession';

const FloaterSessionContext = createContext<FloaterSession | null>(null);

export function FloaterSessionProvider({ session, children }: { session: FloaterSession; children: ReactNode }) {
  return <FloaterSessionContext.Provider value={session}>{children}</FloaterSessionContext.Provider>;
}

export function useFloaterSession(): FloaterSession {
  const session = useContext(FloaterSessionContext);
  if (session === null) throw new Error('useFloaterSession outside a FloaterSessionProvider');
  return session;
}
