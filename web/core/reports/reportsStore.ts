// The first page of the user's reports, in list form, for the screens that show recent work.
import { create } from 'zustand';
import { reportService as defaultService, type ReportService } from './reportService';
import { toReportListItem, type ReportListItem } from './reportTypes';
import { useAuthStore } from '../stores/authStore';

export interface ReportsState {
  reports: ReportListItem[];
  isLoading: boolean;
  error: string | null;
  fetchReports: () => Promise<void>;
}

export function createReportsStore(service: Pick<ReportService, 'listReports'> = defaultService) {
  return create<ReportsState>((set) => ({
    reports: [],
    isLoading: false,
    error: null,
    async fetchReports() {
      set({ isLoading: true, error: null });
      try {
        const answer = await service.listReports({ page: 1, page_size: 10 });
        set({ reports: (answer?.reports ?? []).map(toReportListItem), isLoading: false });
      } catch {
        // The list stays as it was; the screen shows the error text.
        set({ isLoading: false, error: 'Failed to fetch reports' });
      }
    },
  }));
}

export const useReportsStore = createReportsStore();

// One user's reports never show to the next one who signs in on this window.
useAuthStore.subscribe((s, prev) => {
  if ((prev.user?.id ?? null) !== (s.user?.id ?? null)) useReportsStore.setState({ reports: [], isLoading: false, error: null });
});
