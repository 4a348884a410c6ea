// The floater window's page: the same start-up as the main window's, without its router, its
// pages or its sign-in form.
import './assets/styles/index.css';
// Start-up order: each import below runs its module's load-time work in this order.
import './app/start/onlineFlag';
import './core/auth/identity';
import './core/services/apiClient';
import './core/stores/authStore';
import './core/stores/appStore';
import './core/analytics/analyticsService';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { migrateLegacyShortcutKeys } from './core/chords/chords';
import { installMediaDevicesShim } from './core/bridge/adaptations';
import { FloaterRoot } from './app/FloaterRoot';

migrateLegacyShortcutKeys();
installMediaDevicesShim();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <FloaterRoot />
  </StrictMode>,
);
