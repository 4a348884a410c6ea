// Sample reports sent to be made into templates. Loaded on first use (see `loadTemplateSubmissionService`).
// Errors pass on unchanged: the caller shows them.
import { apiClient, type ApiClient } from './apiClient';

export function createTemplateSubmissionService(api: Pick<ApiClient, 'post' | 'postForm'>) {
  return {
    base: '/api/v2/template-submissions',
    pasteText<T = unknown>(text: string): Promise<T> {
      return api.post<T>(`${this.base}/paste`, { text });
    },
    uploadFiles<T = unknown>(files: File[]): Promise<T> {
      const form = new FormData();
      for (const f of files) form.append('files', f, f.name);
      return api.postForm<T>(`${this.base}/upload`, form);
    },
  };
}

export const templateSubmissionServiceV2 = createTemplateSubmissionService(apiClient);
