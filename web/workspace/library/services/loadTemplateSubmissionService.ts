// The submission service's script is fetched the first time it is needed, then kept.
import type { TemplateSubmissionService } from './templateSubmissionServiceV2';

let loading: Promise<TemplateSubmissionService> | null = null;

export function loadTemplateSubmissionService(): Promise<TemplateSubmissionService> {
  loading ??= import('./templateSubmissionServiceV2').then((m) => m.templateSubmissionServiceV2).catch((err) => {
    loading = null;
    throw err;
  });
  return loading;
}
