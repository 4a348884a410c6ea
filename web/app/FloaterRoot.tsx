// The floater window's root component: the start-up both windows share, then the floater.
import { Suspense } from 'react';
import { NotificationProvider } from '../core/components/NotificationProvider';
import { DialogProvider } from '../core/components/DialogProvider';
import { FloaterRoute } from './FloaterRoute';
import { useWindowStart } from './windowStart';

function FloaterWindow() {
  useWindowStart();
  return (
    <Suspense fallback={null}>
      <FloaterRoute />
    </Suspense>
  );
}

export function FloaterRoot() {
  return (
    <NotificationProvider>
      <DialogProvider>
        <FloaterWindow />
      </DialogProvider>
    </NotificationProvider>
  );
}
