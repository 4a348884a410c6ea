// The insight endpoints: sixteen reads through the API client. The impact and fidelity answers
// are slow on first use, hence their longer time-outs.
import { apiClient } from '../../core/services';

type Api = Pick<typeof apiClient, 'get'>;

const BASE = '/api/v5/insights';
const seg = (v: string | number) => encodeURIComponent(String(v));

export function createInsightsService(api: () => Api = () => apiClient) {
  const get = <T>(path: string, timeoutMs: number) => api().get<T>(BASE + path, { timeoutMs });
  return {
    getClickhouseKpis: <T = unknown>() => get<T>('/clickhouse/kpis', 30000),
    getClickhouseLeaderboard: <T = unknown>(days = 7, limit = 50) => get<T>(`/clickhouse/leaderboard?days=${seg(days)}&limit=${seg(limit)}`, 30000),
    getClickhouseHourly: <T = unknown>(days = 1) => get<T>(`/clickhouse/hourly?days=${seg(days)}`, 30000),
    getTessalyKpis: <T = unknown>() => get<T>('/tessaly/kpis', 30000),
    getTessalyUsers: <T = unknown>() => get<T>('/tessaly/users', 30000),
    getTessalyAdoption: <T = unknown>() => get<T>('/tessaly/adoption', 30000),
    getTessalyChangeTypes: <T = unknown>() => get<T>('/tessaly/change-types', 30000),
    getTessalyHeatmap: <T = unknown>() => get<T>('/tessaly/heatmap', 30000),
    getTessalyCriticFailures: <T = unknown>(days = 30, limit = 20) => get<T>(`/tessaly/critic-failures?days=${seg(days)}&limit=${seg(limit)}`, 30000),
    getTessalyUserDetail: <T = unknown>(email: string) => get<T>(`/tessaly/user/${seg(email)}`, 90000),
    getReviewDetail: <T = unknown>(id: string) => get<T>(`/review/${seg(id)}`, 90000),
    getFidelity: <T = unknown>() => get<T>('/fidelity', 120000),
    getReviewComparison: <T = unknown>(id: string) => get<T>(`/review/${seg(id)}/comparison`, 60000),
    getImpactTeam: <T = unknown>() => get<T>('/impact/team', 90000),
    getImpactPerUser: <T = unknown>() => get<T>('/impact/per-user', 90000),
    getImpactTrend: <T = unknown>(email: string, weeksBack = 13) => get<T>(`/impact/trend/${seg(email)}?weeks_back=${seg(weeksBack)}`, 60000),
  };
}

export type InsightsService = ReturnType<typeof createInsightsService>;

export const insightsService = createInsightsService();
