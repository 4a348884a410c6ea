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
import { normalizeEntryPath } from './app/entryPath';
import { AppRoot } from './app/AppRoot';

migrateLegacyShortcutKeys();
installMediaDevicesShim();
normalizeEntryPath();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
