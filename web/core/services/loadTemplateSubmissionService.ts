// The template submission service is a chunk of its own, fetched the first time it is needed and
// then kept; a failed fetch is tried again on the next call.
import type { templateSubmissionServiceV2 } from './templateSubmissionServiceV2';

export type TemplateSubmissionService = typeof templateSubmissionServiceV2;

let loading: Promise<TemplateSubmissionService> | null = null;

export function loadTemplateSubmissionService(): Promise<TemplateSubmissionService> {
  loading ??= import('./templateSubmissionServiceV2')
    .then((m) => m.templateSubmissionServiceV2)
    .catch((err) => {
      loading = null;
      throw err;
    });
  return loading;
}
