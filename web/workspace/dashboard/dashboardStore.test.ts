import { describe, expect, it, vi } from 'vitest';
import { createDashboardService } from './dashboardService';
import { EMPTY_STATS, createDashboardStore } from './dashboardStore';
import { createReportsStore, type Report } from '../../core/reports';

describe('dashboardService', () => {
  it('asks for the figures and logs a failure before raising it', async () => {
    const get = vi.fn(async () => ({ totalReports: 3 }));
    await expect(createDashboardService(() => ({ get }) as never).getStats()).resolves.toEqual({ totalReports: 3 });
    expect(get).toHaveBeenCalledWith('/api/v2/dashboard/stats');

    const err = new Error('down');
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(createDashboardService(() => ({ get: async () => Promise.reject(err) }) as never).getStats()).rejects.toBe(err);
    expect(log).toHaveBeenCalledWith('Failed to fetch dashboard stats:', err);
    log.mockRestore();
  });
});

describe('useDashboardStore', () => {
  it('starts at zero and fills what the answer leaves out', async () => {
    const store = createDashboardStore({ getStats: async () => ({ totalTemplates: 2, totalMacros: 1, totalReports: 7, recentReports: [] }) as never });
    expect(store.getState().stats).toEqual(EMPTY_STATS);
    await store.getState().fetchStats();
    expect(store.getState().stats).toEqual({
      totalTemplates: 2,
      totalMacros: 1,
      totalReports: 7,
      totalObviousFindings: 0,
      recentReports: [],
      dailyReportCounts: [],
      reportsThisWeek: 0,
      reportsPrevWeek: 0,
      weekOverWeekPct: null,
      modalityMix: [],
    });
  });

  it('keeps the figures it had when a load fails', async () => {
    const answers: Array<() => Promise<unknown>> = [async () => ({ totalReports: 9, weekOverWeekPct: 0, dailyReportCounts: [1, 2] }), async () => Promise.reject(new Error('x'))];
    const store = createDashboardStore({ getStats: () => answers.shift()!() as never });
    await store.getState().fetchStats();
    await store.getState().fetchStats();
    expect(store.getState()).toMatchObject({ isLoading: false, stats: { totalReports: 9, weekOverWeekPct: 0, dailyReportCounts: [1, 2] } });
  });

  it('shows only the latest load: an older answer arriving last, or after a reset, changes nothing', async () => {
    const pending: Array<(v: unknown) => void> = [];
    const store = createDashboardStore({ getStats: () => new Promise((ok) => pending.push(ok)) as never });
    const older = store.getState().fetchStats();
    const newer = store.getState().fetchStats();
    pending[1]({ totalReports: 2 });
    await newer;
    pending[0]({ totalReports: 1 });
    await older;
    expect(store.getState().stats.totalReports).toBe(2);
    expect(store.getState().isLoading).toBe(false);

    const out = store.getState().fetchStats();
    store.getState().reset();
    pending[2]({ totalReports: 5 });
    await out;
    expect(store.getState().stats).toEqual(EMPTY_STATS);
  });
});

describe('the reports store the dashboard lists from', () => {
  const report = (id: number, label: string | null): Report =>
    ({ report_id: id, title: `CT ${id}`, transcript: '', age: 40, gender: 'F', created_at: '', updated_at: '', latest_version: { version_label: label, diagnosis_tags: null } }) as never;

  it('loads page 1 of 10 in list form and keeps the list when a load fails', async () => {
    const listReports = vi.fn(async () => ({ reports: [report(2, 'Final'), report(1, null)], pagination: { total: 2, total_pages: 1 } }));
    const store = createReportsStore({ listReports });
    await store.getState().fetchReports();
    expect(listReports).toHaveBeenCalledWith({ page: 1, page_size: 10 });
    expect(store.getState().reports.map((r) => [r.order_id, r.status])).toEqual([['ORD-2', 'Final'], ['ORD-1', 'Draft']]);

    listReports.mockRejectedValueOnce(new Error('down'));
    await store.getState().fetchReports();
    expect(store.getState()).toMatchObject({ isLoading: false, error: 'Failed to fetch reports' });
    expect(store.getState().reports).toHaveLength(2);
  });
});
