import type { ReactNode } from 'react';
import { Header } from './Header';
import { LeaveGuardContext, type LeaveGuard } from './leaveGuard';
import { Sidebar } from './Sidebar';

/** `beforeLeave`: asked before the sidebar or the header moves to another page; false stays. */
export function AppLayout({ children, beforeLeave }: { children: ReactNode; beforeLeave?: LeaveGuard }) {
  return (
    <LeaveGuardContext.Provider value={beforeLeave ?? null}>
      <div className="flex h-screen bg-gray-50 dark:bg-surface-900">
        <Sidebar />
        <div className="flex min-w-0 flex-1 flex-col">
          <Header />
          <main className="flex-1 overflow-hidden">{children}</main>
        </div>
      </div>
    </LeaveGuardContext.Provider>
  );
}
