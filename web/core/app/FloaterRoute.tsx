import { useEffect } from 'react';
import { AUTH_STORAGE_KEY, useAuthStore } from '../stores/authStore';
import { RadiologistFloater } from '../../floater/RadiologistFloater';
import { QcFloater } from './placeholders';

/** The floater window follows the main window's sign-in and sign-out through local storage. */
export function FloaterRoute() {
  const user = useAuthStore((s) => s.user);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);

  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === AUTH_STORAGE_KEY) void useAuthStore.persist.rehydrate();
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);

  if (!isAuthenticated || !user) return null;
  return user.role === 'qc_reviewer' ? <QcFloater /> : <RadiologistFloater />;
}
