// The back-end's catalogue of study types.
import { apiClient as defaultClient, type ApiClient } from '../../../core/services';

export interface Study {
  id: number;
  study_name: string;
  modality: string;
}

export function createStudyService(client: Pick<ApiClient, 'get'> = defaultClient) {
  return {
    async getStudies(modality?: string): Promise<Study[]> {
      const query = modality ? `?modality=${encodeURIComponent(modality)}` : '';
      const answer = await client.get<{ studies?: Study[] }>(`/api/v2/studies${query}`);
      return answer?.studies ?? [];
    },
  };
}

export const studyService = createStudyService();
