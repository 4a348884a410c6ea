// A page holding work that leaving would drop hands the frame a guard (`AppLayout`'s
// `beforeLeave`); the frame's navigation (sidebar, header) waits for it and stays when it says no.
import { createContext, useContext } from 'react';

export type LeaveGuard = () => Promise<boolean>;

export const LeaveGuardContext = createContext<LeaveGuard | null>(null);

/** Runs `move` at once when the page holds nothing back, else when its guard lets it go. */
export function useLeavePage() {
  const guard = useContext(LeaveGuardContext);
  return (move: () => void) => {
    if (!guard) return move();
    guard().then(
      (ok) => ok && move(),
      (err) => console.error('Failed to leave the page:', err),
    );
  };
}
