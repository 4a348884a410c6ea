// Public face of web/core/reports: what other folders import from here.
export * from './reportService';
export * from './reportTypes';
export * from './reportsStore';
export { runHostStream, type HostStreamDeps, type HostStreamOptions } from './sseStream';
export * from './reportDocument';
