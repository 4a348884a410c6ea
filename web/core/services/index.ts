// Public face of web/core/services: what other folders import from here.
export * from './apiClient';
export * from './networkError';
export * from './records';
export * from './templateService';
export * from './templateStructure';
export * from './tokenSource';
export { loadTemplateSubmissionService, type TemplateSubmissionService } from './loadTemplateSubmissionService';
