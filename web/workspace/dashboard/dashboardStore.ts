// The dashboard's figures. A failed load keeps the figures shown before (all zero at first).
import { create } from 'zustand';
import { useAuthStore } from '../../core/stores';
import { dashboardService as defaultService, type DashboardService, type DashboardStats } from './dashboardService';

export const EMPTY_STATS: DashboardStats = {
  totalTemplates: 0,
  totalMacros: 0,
  totalReports: 0,
  totalObviousFindings: 0,
  recentReports: [],
  dailyReportCounts: [],
  reportsThisWeek: 0,
  reportsPrevWeek: 0,
  weekOverWeekPct: null,
  modalityMix: [],
};

export interface DashboardState {
  stats: DashboardStats;
  isLoading: boolean;
  fetchStats: () => Promise<void>;
  /** Back to zero; a load still out is not shown. */
  reset: () => void;
}

/** The answer as the cards read it: the figures the back-end left out take their defaults. */
export function withDefaults(answer: Partial<DashboardStats> | null | undefined): DashboardStats {
  const a = (answer ?? {}) as Partial<DashboardStats>;
  return {
    ...a,
    totalTemplates: a.totalTemplates as number,
    totalMacros: a.totalMacros as number,
    totalReports: a.totalReports as number,
    recentReports: a.recentReports as Report[],
    totalObviousFindings: a.totalObviousFindings ?? 0,
    dailyReportCounts: a.dailyReportCounts ?? [],
    reportsThisWeek: a.reportsThisWeek ?? 0,
    reportsPrevWeek: a.reportsPrevWeek ?? 0,
    weekOverWeekPct: a.weekOverWeekPct ?? null,
    modalityMix: a.modalityMix ?? [],
  };
}

type Report = DashboardStats['recentReports'][number];

export function createDashboardStore(service: Pick<DashboardService, 'getStats'> = defaultService) {
  // Loads overlap (a generated report reloads while one is out): only the latest one's answer counts.
  let latest = 0;
  return create<DashboardState>((set) => ({
    stats: EMPTY_STATS,
    isLoading: false,
    async fetchStats() {
      const mine = ++latest;
      set({ isLoading: true });
      try {
        const stats = withDefaults(await service.getStats());
        if (mine === latest) set({ stats, isLoading: false });
      } catch {
        if (mine === latest) set({ isLoading: false });
      }
    },
    reset() {
      latest++;
      set({ stats: EMPTY_STATS, isLoading: false });
    },
  }));
}

export const useDashboardStore = createDashboardStore();

// One user's figures never show to the next one who signs in on this window.
useAuthStore.subscribe((s, prev) => {
  if ((prev.user?.id ?? null) !== (s.user?.id ?? null)) useDashboardStore.getState().reset();
});
