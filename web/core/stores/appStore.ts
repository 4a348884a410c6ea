// The main window's state. Theme, sidebar width and the onboarding flag persist; the flag
// belongs to the computer, not to a user.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export const APP_STORAGE_KEY = 'app-storage';

export type Section =
  | 'dashboard'
  | 'library_templates'
  | 'library_macros'
  | 'library_physicians'
  | 'reports'
  | 'settings';

export type Theme = 'dark' | 'light';

export interface PendingReportValidation {
  reportId: number;
  openValidation: boolean;
}

export interface AppState {
  currentSection: Section;
  theme: Theme;
  sidebarCollapsed: boolean;
  pendingReportValidation: PendingReportValidation | null;
  pendingReportOpen: number | null;
  onboardingCompleted: boolean;
  setCurrentSection(section: Section): void;
  setTheme(theme: Theme): void;
  setSidebarCollapsed(collapsed: boolean): void;
  setPendingReportValidation(pending: PendingReportValidation | null): void;
  setPendingReportOpen(reportId: number | null): void;
  setOnboardingCompleted(done: boolean): void;
}

export function createAppStore(storage: () => Storage = () => localStorage) {
  return create<AppState>()(
    persist(
      (set) => ({
        currentSection: 'dashboard',
        theme: 'dark',
        sidebarCollapsed: false,
        pendingReportValidation: null,
        pendingReportOpen: null,
        onboardingCompleted: false,
        setCurrentSection: (currentSection) => set({ currentSection }),
        setTheme: (theme) => set({ theme }),
        setSidebarCollapsed: (sidebarCollapsed) => set({ sidebarCollapsed }),
        setPendingReportValidation: (pendingReportValidation) => set({ pendingReportValidation }),
        setPendingReportOpen: (pendingReportOpen) => set({ pendingReportOpen }),
        setOnboardingCompleted: (onboardingCompleted) => set({ onboardingCompleted }),
      }),
      {
        name: APP_STORAGE_KEY,
        version: 0,
        storage: createJSONStorage(storage),
        partialize: (s) => ({ theme: s.theme, sidebarCollapsed: s.sidebarCollapsed, onboardingCompleted: s.onboardingCompleted }),
        merge: (stored, current) => {
          const s = (stored ?? {}) as Record<string, unknown>;
          return {
            ...current,
            ...(s.theme === 'dark' || s.theme === 'light' ? { theme: s.theme } : {}),
            ...(typeof s.sidebarCollapsed === 'boolean' ? { sidebarCollapsed: s.sidebarCollapsed } : {}),
            ...(typeof s.onboardingCompleted === 'boolean' ? { onboardingCompleted: s.onboardingCompleted } : {}),
          };
        },
      },
    ),
  );
}

export const useAppStore = createAppStore();
