import { BrowserRouter } from 'react-router';
import { NotificationProvider } from '../components/NotificationProvider';
import { DialogProvider } from '../components/DialogProvider';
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
