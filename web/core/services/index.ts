// Public face of web/core/services: what other folders import from here.
export * from './apiClient';
export * from './networkError';
export * from './records';
export * from './templateService';
export * from './templateStructure';
export * from './tokenSource';
/** The template submission service, in a chunk of its own fetched on the first call. */
export const loadTemplateSubmissionService = () => import('./templateSubmissionServiceV2').then((m) => m.templateSubmissionServiceV2);
