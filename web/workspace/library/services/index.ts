// Public face of the library's services.
export * from './studyService';
export * from './physicianService';
export * from './macroService';
