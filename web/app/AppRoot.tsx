import { BrowserRouter } from 'react-router';
import { NotificationProvider } from '../core/components/NotificationProvider';
import { DialogProvider } from '../core/components/DialogProvider';
import { App } from './App';

export function AppRoot() {
  return (
    <NotificationProvider>
      <DialogProvider>
        <BrowserRouter>
          <App />
        </BrowserRouter>
      </DialogProvider>
    </NotificationProvider>
  );
}
