// The dashboard's figures from the back-end.
import { apiClient } from '../../core/services';
import type { Report } from '../../core/reports';

export interface ModalityCount {
  modality: string;
  count: number;
}

export interface DashboardStats {
  totalTemplates: number;
  totalMacros: number;
  totalReports: number;
  totalObviousFindings: number;
  recentReports: Report[];
  dailyReportCounts: number[];
  reportsThisWeek: number;
  reportsPrevWeek: number;
  weekOverWeekPct: number | null;
  modalityMix: ModalityCount[];
}

type Api = Pick<typeof apiClient, 'get'>;

export function createDashboardService(api: () => Api = () => apiClient) {
  return {
    async getStats(): Promise<DashboardStats> {
      try {
        return await api().get<DashboardStats>('/api/v2/dashboard/stats');
      } catch (err) {
        console.error('Failed to fetch dashboard stats:', err);
        throw err;
      }
    },
  };
}

export type DashboardService = ReturnType<typeof createDashboardService>;

export const dashboardService = createDashboardService();
