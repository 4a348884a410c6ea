// Public face of the library's services (the onboarding journey sends its samples through here).
export * from './studyService';
export * from './physicianService';
export { loadTemplateSubmissionService } from './loadTemplateSubmissionService';
export type { TemplateSubmissionService } from './templateSubmissionServiceV2';
export * from './macroService';
