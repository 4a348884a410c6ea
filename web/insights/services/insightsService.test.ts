import { describe, expect, it, vi } from 'vitest';
import { createInsightsService } from './insightsService';

describe('insightsService', () => {
  const get = vi.fn(async () => ({}));
  const s = createInsightsService(() => ({ get }) as never);
  it.each([
    [() => s.getClickhouseKpis(), '/clickhouse/kpis', 30000],
    [() => s.getClickhouseLeaderboard(), '/clickhouse/leaderboard?days=7&limit=50', 30000],
    [() => s.getClickhouseLeaderboard(7, 30), '/clickhouse/leaderboard?days=7&limit=30', 30000],
    [() => s.getClickhouseHourly(), '/clickhouse/hourly?days=1', 30000],
    [() => s.getTessalyKpis(), '/tessaly/kpis', 30000],
    [() => s.getTessalyUsers(), '/tessaly/users', 30000],
    [() => s.getTessalyAdoption(), '/tessaly/adoption', 30000],
    [() => s.getTessalyChangeTypes(), '/tessaly/change-types', 30000],
    [() => s.getTessalyHeatmap(), '/tessaly/heatmap', 30000],
    [() => s.getTessalyCriticFailures(), '/tessaly/critic-failures?days=30&limit=20', 30000],
    [() => s.getTessalyUserDetail('a/b?c@x.test'), '/tessaly/user/a%2Fb%3Fc%40x.test', 90000],
    [() => s.getReviewDetail('r/1'), '/review/r%2F1', 90000],
    [() => s.getFidelity(), '/fidelity', 120000],
    [() => s.getReviewComparison('r#1'), '/review/r%231/comparison', 60000],
    [() => s.getImpactTeam(), '/impact/team', 90000],
    [() => s.getImpactPerUser(), '/impact/per-user', 90000],
    [() => s.getImpactTrend('a b@x.test'), '/impact/trend/a%20b%40x.test?weeks_back=13', 60000],
  ])('%#: reads %s with its own time-out', async (call, path, timeoutMs) => {
    get.mockClear();
    await call();
    expect(get).toHaveBeenCalledWith('/api/v5/insights' + path, { timeoutMs });
  });
});
