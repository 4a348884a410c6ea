// Sample reports sent to be turned into templates. This module is its own script asset, loaded
// on first use (loadTemplateSubmissionService); it reaches the back-end through the main
// script's API client.
import { apiClient } from '../../../core/services';

export const templateSubmissionServiceV2 = {
  base: '/api/v2/template-submissions',

  pasteText<T = unknown>(text: string): Promise<T> {
    return apiClient.post<T>(`${this.base}/paste`, { text });
  },

  uploadFiles<T = unknown>(files: readonly File[]): Promise<T> {
    const form = new FormData();
    for (const file of files) form.append('files', file, file.name);
    return apiClient.postForm<T>(`${this.base}/upload`, form);
  },
};

export type TemplateSubmissionService = typeof templateSubmissionServiceV2;
