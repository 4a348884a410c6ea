import { useEffect, useRef, useState } from 'react';
import { ChevronDown, LogOut, Moon, Settings, Sun } from 'lucide-react';
import { useAppStore } from '../stores/appStore';
import { useAuthStore } from '../stores/authStore';
import { headerTitleFor, initialsOf } from './navigation';
import { useSectionNavigation } from './useSectionNavigation';

export function Header() {
  const section = useAppStore((s) => s.currentSection);
  const theme = useAppStore((s) => s.theme);
  const setTheme = useAppStore((s) => s.setTheme);
  const user = useAuthStore((s) => s.user);
  const logout = useAuthStore((s) => s.logout);
  const { goToSettings, pathname } = useSectionNavigation();
  const [open, setOpen] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (menuRef.current && !menuRef.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const onLogout = async () => {
    setOpen(false);
    setLoggingOut(true);
    try {
      await logout();
      // The next account starts on its own first page, not on the section this one left open.
      useAppStore.getState().setCurrentSection('dashboard');
    } catch (err) {
      console.error('Logout failed:', err);
    } finally {
      setLoggingOut(false);
    }
  };

  const dark = theme === 'dark';
  const name = user?.name || '';

  return (
    <header className="flex h-14 shrink-0 items-center justify-between border-b border-gray-200 px-6 dark:border-gray-800">
      <h1 className="text-lg font-semibold text-gray-900 dark:text-gray-100" data-testid="header-title">
        {headerTitleFor(pathname, section)}
      </h1>
      <div className="flex items-center gap-3">
        <button
          type="button"
          aria-label={dark ? 'Switch to light mode' : 'Switch to dark mode'}
          data-tooltip={dark ? 'Switch to light mode' : 'Switch to dark mode'}
          className="rounded-lg p-2 text-gray-500 hover:bg-gray-100 dark:text-gray-400 dark:hover:bg-gray-800"
          onClick={() => setTheme(dark ? 'light' : 'dark')}
        >
          {dark ? <Sun className="h-4 w-4" /> : <Moon className="h-4 w-4" />}
        </button>
        <div className="relative" ref={menuRef}>
          <button
            type="button"
            data-testid="user-menu"
            className="flex items-center gap-2 rounded-lg px-2 py-1 hover:bg-gray-100 dark:hover:bg-gray-800"
            onClick={() => setOpen((v) => !v)}
          >
            <span className="flex h-8 w-8 items-center justify-center rounded-full bg-primary-500 text-xs font-semibold text-white">
              {initialsOf(name)}
            </span>
            <span className="hidden max-w-[120px] truncate text-sm text-gray-700 dark:text-gray-300 sm:inline">
              {name || 'User'}
            </span>
            <ChevronDown className="h-4 w-4 text-gray-500" />
          </button>
          {open && (
            <div
              role="menu"
              className="absolute right-0 z-50 mt-2 w-56 rounded-lg border border-gray-200 bg-white py-1 shadow-lg dark:border-gray-800 dark:bg-surface-800"
            >
              <div className="border-b border-gray-200 px-4 py-2 dark:border-gray-800">
                <p className="truncate text-sm font-medium text-gray-900 dark:text-gray-100">{name}</p>
                <p className="truncate text-xs text-gray-500">{user?.email ?? ''}</p>
              </div>
              <button
                type="button"
                role="menuitem"
                className="flex w-full items-center gap-2 px-4 py-2 text-sm text-gray-700 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800"
                onClick={() => {
                  setOpen(false);
                  goToSettings();
                }}
              >
                <Settings className="h-4 w-4" />
                Settings
              </button>
              <button
                type="button"
                role="menuitem"
                disabled={loggingOut}
                className="flex w-full items-center gap-2 px-4 py-2 text-sm text-red-600 hover:bg-gray-100 disabled:opacity-50 dark:hover:bg-gray-800"
                onClick={onLogout}
              >
                <LogOut className="h-4 w-4" />
                {loggingOut ? 'Logging out...' : 'Log out'}
              </button>
            </div>
          )}
        </div>
      </div>
    </header>
  );
}
