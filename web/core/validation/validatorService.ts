// The back-end's report validator: one service for the floater (after a stream) and the
// workspace's report editor (which may ask for a cached answer).
import { apiClient } from '../services/apiClient';

/** One checking agent's answer: its name and its results, whose keys depend on the agent. */
export interface AgentOutput {
  agent_name: string;
  results: unknown[];
}

export interface ValidateReportRequest {
  report_id: number;
  prefer_cached?: boolean;
}

type Api = Pick<typeof apiClient, 'post'>;

export const VALIDATE_REPORT_PATH = '/api/v3/validator/validate-report';

export function createValidatorService(api?: Api) {
  return {
    /** Answers the reply's `agent_outputs` (none when the reply has no list). */
    async validateReport(body: ValidateReportRequest): Promise<AgentOutput[]> {
      try {
        const answer = await (api ?? apiClient).post<{ agent_outputs?: unknown }>(VALIDATE_REPORT_PATH, body);
        const outputs = answer && typeof answer === 'object' ? answer.agent_outputs : undefined;
        return Array.isArray(outputs) ? (outputs as AgentOutput[]) : [];
      } catch (err) {
        console.error('Failed to validate report:', err);
        throw err;
      }
    },
  };
}

export type ValidatorService = ReturnType<typeof createValidatorService>;

export const validatorService = createValidatorService();

/** A result is valid when the first of `Validity`, `VALIDITY`, `validity` present reads "valid". */
export function isValidResult(result: Record<string, unknown>): boolean {
  for (const key of ['Validity', 'VALIDITY', 'validity']) {
    if (key in result && result[key] !== undefined && result[key] !== null) {
      return String(result[key]).trim().toLowerCase() === 'valid';
    }
  }
  return false;
}
