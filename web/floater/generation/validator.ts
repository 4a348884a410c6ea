// The back-end's report validator, as the floater calls it after a stream.
import { apiClient } from '../../core/services';
import type { AgentOutput } from '../report/panelStore';

type Api = Pick<typeof apiClient, 'post'>;

export function createValidatorService(api: Api = apiClient) {
  return {
    async validateReport(body: { report_id: number; prefer_cached?: boolean }): Promise<AgentOutput[]> {
      try {
        const answer = await api.post<{ agent_outputs?: AgentOutput[] }>('/api/v3/validator/validate-report', body);
        return answer?.agent_outputs ?? [];
      } catch (err) {
        console.error('Failed to validate report:', err);
        throw err;
      }
    },
  };
}

export type ValidatorService = ReturnType<typeof createValidatorService>;

export const validatorService = createValidatorService();
