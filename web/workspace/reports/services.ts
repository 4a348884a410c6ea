// The services the archive and the report editor call. The window's own by default; a test page
// hands its own (pointed at the stand-ins) through the provider.
import { createContext, useContext } from 'react';
import { analyticsService, type AnalyticsService } from '../../core/analytics';
import { reportService, type ReportService } from '../../core/reports';
import { templateService } from '../../core/services';
import { useAuthStore } from '../../core/stores';
import { validatorService, type ValidatorService } from '../../core/validation';

type TemplateService = Pick<typeof templateService, 'getTemplates' | 'getSystemTemplates'>;

export interface ReportsServices {
  reports: ReportService;
  templates: TemplateService;
  validator: ValidatorService;
  analytics: Pick<AnalyticsService, 'validationFeedback' | 'transcriptReceived'>;
}

const ReportsServicesContext = createContext<ReportsServices>({
  reports: reportService,
  templates: templateService,
  validator: validatorService,
  analytics: analyticsService,
});

export const ReportsServicesProvider = ReportsServicesContext.Provider;
export const useReportsServices = () => useContext(ReportsServicesContext);

/** The signed-in user's id, empty when none (dictation waits for one before it initialises). */
export const useUserId = () => useAuthStore((s) => s.user?.id) ?? '';

/** The id streams are run for: the signed-in user's, else "anonymous". */
export const useStreamUserId = () => useAuthStore((s) => s.user?.id) || 'anonymous';
