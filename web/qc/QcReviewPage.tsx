// The main window's QC workbench: patient details, the pasted source, the dictated or typed
// correction and the edited report with per-section rejection, diff and copy.
import { useCallback, useState } from 'react';
import { useNavigate } from 'react-router';
import { History, Loader2, Mic, Plus, Square, X } from 'lucide-react';
import { AppLayout, Badge, Button } from '../core/components';
import { useOpenFloaterOnShow } from '../core/hooks';
import { useAuthStore } from '../core/stores';
import { bulletproofDictationService, formatElapsed, typedTextToContinue, useDictation } from '../dictation';
import { useQcReview } from './review/useQcReview';
import { useSettleQcReview } from './review/useSettleQcReview';
import { canSaveQcReview, isQcReviewBusy, type QcReviewDeps } from './review/qcReview';
import { QcEditedReportView } from './components/QcEditedReportView';
import { emptyPatientForm, patientInfoOf, QcPatientInfoForm, type QcPatientForm } from './components/QcPatientInfoForm';

const SOURCE_PLACEHOLDER = 'FINDINGS:\nLungs are clear...\n\nIMPRESSION:\nNo significant abnormality.';
const CORRECTION_PLACEHOLDER = 'e.g. "Add an 8 mm right upper lobe nodule. Mention indeterminate pulmonary nodule in the impression."';

type DictationService = NonNullable<Parameters<typeof useDictation>[0]>['service'] & Pick<typeof bulletproofDictationService, 'setFullTranscript'>;

export interface QcReviewPageProps {
  /** Tests inject the review's service and the dictation service; the page uses the window's own. */
  review?: Partial<QcReviewDeps>;
  dictation?: DictationService;
}

export function QcReviewPage(props: QcReviewPageProps = {}) {
  useOpenFloaterOnShow('Failed to auto-open QC floater:');
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const review = useQcReview(props.review);
  const [form, setForm] = useState<QcPatientForm>(emptyPatientForm);
  const service = props.dictation ?? bulletproofDictationService;
  const { setCorrection } = review;
  const dictation = useDictation({
    userId: user?.id ?? '',
    autoInitialize: true,
    service,
    onTranscriptUpdate: (full) => setCorrection(full),
  });

  const busy = isQcReviewBusy(review);
  const canGenerate = review.sourceReport.trim() !== '' && review.correction.trim() !== '' && review.status !== 'editing' && review.status !== 'saving';
  const canSave = canSaveQcReview(review);
  const iteration = review.iterations.length + (review.editedResult ? 1 : 0);
  const showBadge = review.iterations.length > 0 || review.editedResult !== null;

  // Starting again or leaving saves what is unsaved first, and asks once a save has failed.
  const settle = useSettleQcReview(review);
  const [replacing, setReplacing] = useState(false);

  const newReview = useCallback(async () => {
    if (!(await settle(patientInfoOf(form)))) return false;
    review.reset();
    setForm(emptyPatientForm());
    return true;
  }, [settle, review, form]);

  // Another source after a result is another patient's report: it starts a review of its own.
  const changeSource = useCallback(
    async (text: string) => {
      const s = review.getState();
      if (s.editedResult === null && s.iterations.length === 0) return review.setSourceReport(text);
      setReplacing(true);
      try {
        if (await newReview()) review.setSourceReport(text);
      } finally {
        setReplacing(false);
      }
    },
    [review, newReview],
  );

  const openHistory = useCallback(async () => {
    if (await settle(patientInfoOf(form))) navigate('/qc-history');
  }, [settle, form, navigate]);

  const toggleRecording = useCallback(async () => {
    if (dictation.isRecording) {
      await dictation.stopRecording();
      return;
    }
    // Dictated words continue what was typed.
    service.setFullTranscript(typedTextToContinue(review.correction));
    await dictation.startRecording();
  }, [dictation, service, review.correction]);

  const generate = useCallback(() => {
    review.startEdit(patientInfoOf(form)).catch(() => {
      // The review already shows the failure.
    });
  }, [review, form]);

  const correctionShown = dictation.interimTranscript ? `${review.correction} ${dictation.interimTranscript}` : review.correction;

  return (
    <AppLayout beforeLeave={() => settle(patientInfoOf(form))}>
      <div className="flex h-full" data-page="qc-review">
        <div className="flex w-[420px] shrink-0 flex-col gap-3 overflow-hidden border-r border-gray-200 p-4 dark:border-gray-700">
          <div className="flex items-start gap-2">
            <div className="min-w-0 flex-1">
              <div className="flex items-center gap-2">
                <h1 className="text-lg font-semibold">QC Review</h1>
                {showBadge && (
                  <Badge data-testid="qc-iteration" title={`Iteration ${iteration} — the next Generate will commit this and start the next`}>
                    iter {iteration}
                  </Badge>
                )}
              </div>
              <div className="truncate text-xs text-gray-500">{user?.name || user?.email}</div>
            </div>
            <Button variant="ghost" size="icon" className="h-8 w-8" title="QC history" aria-label="QC history" onClick={() => void openHistory()}>
              <History className="h-4 w-4" />
            </Button>
            <Button
              variant="outline"
              size="icon"
              className="h-8 w-8"
              disabled={busy}
              title={canSave ? 'Save review and start a new one' : 'Clear and start a new review'}
              aria-label="New review"
              onClick={() => void newReview()}
            >
              <Plus className="h-4 w-4" />
            </Button>
          </div>

          <QcPatientInfoForm value={form} onChange={setForm} disabled={busy} />

          <div className="flex min-h-0 flex-1 flex-col">
            <div className="mb-1 flex items-center">
              <label htmlFor="qc-source" className="text-xs font-medium text-gray-600 dark:text-gray-300">
                Source report
              </label>
              <Button
                variant="ghost"
                size="sm"
                className="ml-auto h-6 px-2 text-xs"
                title="Preview the detected section structure"
                disabled={busy || review.sourceReport.trim() === ''}
                onClick={() => void review.parseSource()}
              >
                {review.status === 'parsing' ? (
                  <>
                    <Loader2 className="mr-1 h-3 w-3 animate-spin" /> Parsing…
                  </>
                ) : (
                  'Parse'
                )}
              </Button>
            </div>
            <textarea
              id="qc-source"
              className="min-h-0 flex-1 resize-none rounded-md border border-gray-200 bg-white p-2 font-mono text-sm focus:outline-none focus:ring-2 focus:ring-primary-500 dark:border-gray-700 dark:bg-gray-800/50"
              placeholder={SOURCE_PLACEHOLDER}
              value={review.sourceReport}
              readOnly={replacing || busy}
              onChange={(e) => void changeSource(e.target.value)}
            />
            {review.status === 'parse_error' && <p className="mt-1 text-xs text-red-600">{review.errorMessage}</p>}
            {review.parsedSourceSections && (
              <p className="mt-1 text-xs text-gray-500" data-testid="qc-detected">
                Detected: {review.parsedSourceSections.map((s) => s.name).join(' · ')}
              </p>
            )}
          </div>

          <div className="flex flex-col gap-2">
            <div className="flex items-center gap-2">
              <label htmlFor="qc-correction" className="text-xs font-medium text-gray-600 dark:text-gray-300">
                Corrections
              </label>
              {dictation.isRecording && <span className="text-xs text-red-600" data-testid="qc-recording">● {formatElapsed(dictation.duration)}</span>}
              <div className="ml-auto flex items-center gap-1">
                {review.correction !== '' && !dictation.isRecording && (
                  <Button variant="ghost" size="sm" className="h-7 px-2" title="Clear correction" aria-label="Clear correction" onClick={() => review.setCorrection('')}>
                    <X className="h-3.5 w-3.5" />
                  </Button>
                )}
                <Button
                  variant={dictation.isRecording ? 'destructive' : 'outline'}
                  size="sm"
                  className="h-7 px-2 text-xs"
                  disabled={busy || !dictation.isInitialized}
                  title={dictation.isRecording ? 'Stop recording' : 'Start recording'}
                  onClick={() => void toggleRecording()}
                >
                  {!dictation.isInitialized ? (
                    <>
                      <Loader2 className="mr-1 h-3 w-3 animate-spin" /> Init…
                    </>
                  ) : dictation.isRecording ? (
                    <>
                      <Square className="mr-1 h-3 w-3" /> Stop
                    </>
                  ) : (
                    <>
                      <Mic className="mr-1 h-3 w-3" /> Record
                    </>
                  )}
                </Button>
              </div>
            </div>
            <textarea
              id="qc-correction"
              rows={3}
              className="resize-none rounded-md border border-gray-200 bg-white p-2 text-sm focus:outline-none focus:ring-2 focus:ring-primary-500 disabled:opacity-50 dark:border-gray-700 dark:bg-gray-800/50"
              placeholder={CORRECTION_PLACEHOLDER}
              disabled={busy || dictation.isRecording}
              value={correctionShown}
              onChange={(e) => review.setCorrection(e.target.value)}
            />
            <Button className="w-full" disabled={!canGenerate} onClick={generate}>
              {review.status === 'editing' ? (
                <>
                  <Loader2 className="mr-2 h-4 w-4 animate-spin" /> Editing…
                </>
              ) : (
                'Generate edits'
              )}
            </Button>
            {review.status === 'error' && (
              <p className="text-xs text-red-600" data-testid="qc-error">
                {review.saveError !== null ? `Not saved: ${review.saveError}` : review.errorMessage}
              </p>
            )}
          </div>
        </div>
        <div className="min-w-0 flex-1 overflow-hidden">
          <QcEditedReportView
            status={review.status}
            result={review.editedResult}
            workingSource={review.sourceReport}
            original={review.originalSourceReport || review.sourceReport}
            changeAnalysis={review.changeAnalysis}
            streamingSections={review.streamingSections}
            errorMessage={review.errorMessage}
            saveError={review.saveError}
            rejectedSections={review.rejectedSections}
            onToggleReject={review.toggleRejectSection}
            onUpdateBody={review.updateSectionBody}
          />
        </div>
      </div>
    </AppLayout>
  );
}
