import { describe, expect, it, vi } from 'vitest';
import { canSaveQcReview, createQcReview, hasUnsavedQcResult, settleQcReview } from './qcReview';
import type { QcEditHandlers, QcEditRequest, QcEditResult, QcSaveRequest, QcSection } from '../types';

const SOURCE = 'FINDINGS:\nLungs are clear.\n\nIMPRESSION:\nNormal study.';
const patient = { age: 58, history: '', organs: [] };

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** A service the test drives: each stream waits for the test's events, each save for its answer. */
function fakeService() {
  const streams: Array<{ request: QcEditRequest; h: QcEditHandlers; end: ReturnType<typeof deferred<void>> }> = [];
  const saves: Array<{ request: QcSaveRequest; answer: ReturnType<typeof deferred<{ id: number }>> }> = [];
  const service = {
    parseSourceReport: vi.fn(async (_text: string) => ({ sections: [{ name: 'FINDINGS' }] })),
    editReportStream: vi.fn((request: QcEditRequest, h: QcEditHandlers) => {
      const end = deferred<void>();
      streams.push({ request, h, end });
      return end.promise;
    }),
    saveReview: vi.fn((request: QcSaveRequest) => {
      const answer = deferred<{ id: number }>();
      saves.push({ request, answer });
      return answer.promise;
    }),
  };
  return { service, streams, saves };
}

const section = (name: string, body: string, changed = false): QcSection => ({ name, body, changed });
const result = (id: string, sections: QcSection[]): QcEditResult => ({
  request_id: id,
  sections,
  extras: { change_type: 'add_finding', execution_path: 'surgical' },
  diagnosis_tags: null,
  critic_passed: true,
  critic_issues: [],
  escalated_to_full: false,
});
const FIRST = result('r1', [section('FINDINGS', 'Lungs are clear. 4 mm nodule.', true), section('IMPRESSION', '4 mm nodule.', true)]);

function setUp() {
  const fake = fakeService();
  const review = createQcReview({ service: fake.service as never, now: () => Date.UTC(2026, 0, 2, 3, 4, 5, 6) });
  review.setSourceReport(SOURCE);
  return { ...fake, review, s: () => review.getState() };
}

/** A review with its first result in. */
async function edited() {
  const t = setUp();
  t.review.setCorrection('  add a 4 mm nodule  ');
  void t.review.startEdit(patient);
  t.streams[0].h.onDone(FIRST);
  t.streams[0].end.resolve();
  return t;
}

describe('startEdit', () => {
  it('twice in quick succession starts one stream, with the trimmed correction', async () => {
    const t = setUp();
    t.review.setCorrection('  add a nodule ');
    void t.review.startEdit(patient);
    void t.review.startEdit(patient);
    expect(t.streams).toHaveLength(1);
    expect(t.streams[0].request).toEqual({ patient_info: patient, source_report: SOURCE, correction: 'add a nodule' });
    expect(t.s()).toMatchObject({ status: 'editing', appliedCorrection: 'add a nodule', correction: '  add a nodule ', originalSourceReport: SOURCE });
  });

  it.each([
    ['a blank source', '  \n', 'add', 'Paste a source report first.'],
    ['a correction of spaces', SOURCE, '   ', 'Dictate or type a correction first.'],
  ])('refuses %s without committing the current result', async (_n, source, correction, text) => {
    const t = await edited();
    t.review.setSourceReport(source);
    t.review.setCorrection(correction);
    await t.review.startEdit(patient);
    expect(t.streams).toHaveLength(1);
    expect(t.s()).toMatchObject({ status: 'error', errorMessage: text, iterations: [], editedResult: FIRST });
  });

  it('streams progress, then the result with the changed names', async () => {
    const t = setUp();
    t.review.setCorrection('add');
    void t.review.startEdit(patient);
    const plan = { change_type: 'add_finding', execution_path: 'surgical', affected_sections: ['FINDINGS'] };
    t.streams[0].h.onChangeAnalysis?.(plan);
    t.streams[0].h.onSectionComplete?.({ section: 'FINDINGS', content: 'x' });
    t.streams[0].h.onSectionComplete?.({ section: 'FINDINGS', content: 'x' });
    expect(t.s()).toMatchObject({ changeAnalysis: plan, streamingSections: ['FINDINGS'] });
    t.streams[0].h.onDone(result('r', [section('FINDINGS', 'a', false), section('IMPRESSION', 'b', true)]));
    expect(t.s()).toMatchObject({ status: 'edited', streamingSections: ['IMPRESSION'] });
  });

  it('the second edit commits the first result with its rejection and streams the committed text', async () => {
    const t = await edited();
    t.review.toggleRejectSection('FINDINGS', true);
    t.review.setCorrection('mention it as indeterminate');
    void t.review.startEdit(patient);
    expect(t.streams[1].request.source_report).toBe('FINDINGS:\nLungs are clear.\n\nIMPRESSION:\n4 mm nodule.');
    expect(t.s().iterations).toEqual([
      {
        index: 1,
        correction: 'add a 4 mm nodule',
        request_id: 'r1',
        change_type: 'add_finding',
        execution_path: 'surgical',
        committed_sections: [section('FINDINGS', 'Lungs are clear.', false), section('IMPRESSION', '4 mm nodule.', true)],
        rejected_section_names: ['FINDINGS'],
        timestamp: '2026-01-02T03:04:05.006Z',
      },
    ]);
    expect(t.s()).toMatchObject({ originalSourceReport: SOURCE, rejectedSections: new Set(), editedResult: null });
  });

  it('a failed edit gives the last good result back, still savable, and the next edit commits it once', async () => {
    const t = await edited();
    t.review.toggleRejectSection('IMPRESSION', true);
    t.review.setCorrection('second');
    void t.review.startEdit(patient);
    t.streams[1].h.onError('Stream timed out');
    expect(t.s()).toMatchObject({ status: 'error', errorMessage: 'Stream timed out', editedResult: FIRST, iterations: [], sourceReport: SOURCE });
    expect(t.s().rejectedSections).toEqual(new Set(['IMPRESSION']));
    expect(canSaveQcReview(t.s())).toBe(true);

    void t.review.save(patient);
    expect(t.saves[0].request.iterations).toHaveLength(1);
    expect(t.saves[0].request.edited_report).toBe('FINDINGS:\nLungs are clear. 4 mm nodule.\n\nIMPRESSION:\nNormal study.');
    t.saves[0].answer.resolve({ id: 1 });
    await Promise.resolve();

    void t.review.startEdit(patient);
    expect(t.s().iterations.map((i) => i.index)).toEqual([1]);
  });

  it('a host refusal is passed on to the caller after the state shows it', async () => {
    const t = setUp();
    t.review.setCorrection('add');
    const run = t.review.startEdit(patient);
    t.streams[0].h.onError('HTTP 500');
    t.streams[0].end.reject(new Error('HTTP 500'));
    await expect(run).rejects.toThrow('HTTP 500');
    expect(t.s()).toMatchObject({ status: 'error', errorMessage: 'HTTP 500' });
    expect(t.review.isInFlight()).toBe(false);
  });
});

describe('sources, rejections and section edits', () => {
  it('a new paste before any result replaces the original; after it the original stays', async () => {
    const t = setUp();
    t.review.setSourceReport('FINDINGS:\nOther.');
    expect(t.s().originalSourceReport).toBe('FINDINGS:\nOther.');
    const e = await edited();
    e.review.setSourceReport('IMPRESSION:\nTyped over.');
    expect(e.s()).toMatchObject({ originalSourceReport: SOURCE, sourceReport: 'IMPRESSION:\nTyped over.', parsedSourceSections: null });
  });

  it('reject then un-reject leaves none rejected and the review edited and unsaved', async () => {
    const t = await edited();
    t.review.toggleRejectSection('FINDINGS', true);
    t.review.toggleRejectSection('FINDINGS', false);
    expect(t.s()).toMatchObject({ rejectedSections: new Set(), status: 'edited', savedReviewId: null });
  });

  it('updateSectionBody changes every section of the name; an unknown name changes nothing but unsaves', async () => {
    const t = await edited();
    void t.review.save(patient);
    t.saves[0].answer.resolve({ id: 4 });
    await Promise.resolve();
    await Promise.resolve();
    expect(t.s()).toMatchObject({ status: 'saved', savedReviewId: 4 });
    t.review.updateSectionBody('ADVICE', 'x');
    expect(t.s()).toMatchObject({ status: 'edited', savedReviewId: null, editedResult: { sections: FIRST.sections } });
    t.review.updateSectionBody('IMPRESSION', 'Typed.');
    expect(t.s().editedResult!.sections[1].body).toBe('Typed.');
  });

  it('updateSectionBody without a result does nothing', () => {
    const t = setUp();
    t.review.updateSectionBody('FINDINGS', 'x');
    expect(t.s().status).toBe('idle');
  });
});

describe('parseSource', () => {
  it.each([
    ['success', async () => ({ sections: [{ name: 'FINDINGS' }] }), { status: 'ready', parsedSourceSections: [{ name: 'FINDINGS' }], errorMessage: null }],
    ['an error object', async () => Promise.reject(new Error('HTTP 422: bad')), { status: 'parse_error', errorMessage: 'HTTP 422: bad', parsedSourceSections: null }],
    ['something else', async () => Promise.reject('nope'), { status: 'parse_error', errorMessage: 'Parse failed' }],
  ])('%s', async (_n, answer, expected) => {
    const t = setUp();
    t.service.parseSourceReport.mockImplementation(answer as never);
    await t.review.parseSource();
    expect(t.service.parseSourceReport).toHaveBeenCalledWith(SOURCE);
    expect(t.s()).toMatchObject(expected);
  });
});

describe('save', () => {
  it('without a result says so and answers null', async () => {
    const t = setUp();
    expect(await t.review.save(patient)).toBe(null);
    expect(t.s()).toMatchObject({ status: 'error', errorMessage: 'Nothing to save.' });
  });

  it('sends the 15 fields, iterations one longer than committed, and may save again', async () => {
    const t = await edited();
    t.review.setCorrection('second');
    void t.review.startEdit(patient);
    t.streams[1].h.onDone(result('r2', [section('FINDINGS', 'Lungs are clear. Indeterminate nodule.', true)]));
    t.review.toggleRejectSection('FINDINGS', true);
    const first = t.review.save(patient);
    expect(t.s().status).toBe('saving');
    const req = t.saves[0].request;
    expect(Object.keys(req)).toEqual([
      'request_id', 'patient_info', 'source_report', 'original_source_report', 'edit_dictation', 'edited_report', 'edited_sections',
      'rejected_sections', 'iterations', 'diagnosis_tags', 'change_type', 'execution_path', 'critic_passed', 'critic_issues', 'escalated_to_full',
    ]);
    expect(req).toMatchObject({
      request_id: 'r2',
      source_report: 'FINDINGS:\nLungs are clear. 4 mm nodule.\n\nIMPRESSION:\n4 mm nodule.',
      original_source_report: SOURCE,
      edit_dictation: 'second',
      edited_report: 'FINDINGS:\nLungs are clear. 4 mm nodule.',
      rejected_sections: ['FINDINGS'],
    });
    expect(req.iterations.map((i) => i.index)).toEqual([1, 2]);
    expect(t.s().iterations).toHaveLength(1);
    t.saves[0].answer.resolve({ id: 10 });
    expect(await first).toBe(10);
    expect(t.s()).toMatchObject({ status: 'saved', savedReviewId: 10 });
    const again = t.review.save(patient);
    t.saves[1].answer.resolve({ id: 11 });
    expect(await again).toBe(11);
    expect(t.s().savedReviewId).toBe(11);
  });

  it.each([
    ['an error object', new Error('HTTP 500: down'), 'HTTP 500: down'],
    ['a text', 'offline', 'offline'],
    ['nothing', undefined, 'Save failed'],
  ])('a failure (%s) keeps the result, unsaved; it is savable again once the review changes', async (_n, failure, text) => {
    const t = await edited();
    const run = t.review.save(patient);
    t.saves[0].answer.reject(failure);
    expect(await run).toBe(null);
    expect(t.s()).toMatchObject({ status: 'error', errorMessage: text, saveError: text, editedResult: FIRST });
    expect([canSaveQcReview(t.s()), hasUnsavedQcResult(t.s())]).toEqual([false, true]);
    t.review.updateSectionBody('FINDINGS', 'Corrected.');
    expect(t.s()).toMatchObject({ status: 'edited', saveError: null });
    expect(canSaveQcReview(t.s())).toBe(true);
  });

  it('an edit made while the save is out is not shown as saved', async () => {
    const t = await edited();
    const run = t.review.save(patient);
    t.review.updateSectionBody('FINDINGS', 'Changed while saving.');
    expect(t.s().status).toBe('saving');
    t.saves[0].answer.resolve({ id: 3 });
    expect(await run).toBe(3);
    expect(t.s()).toMatchObject({ status: 'edited', savedReviewId: null });
    expect(canSaveQcReview(t.s())).toBe(true);
  });
});

describe('reset', () => {
  it('ends the review: a late done stays idle and nothing is savable', async () => {
    const t = setUp();
    t.review.setCorrection('add');
    void t.review.startEdit(patient);
    t.review.reset();
    t.streams[0].h.onDone(FIRST);
    expect(t.s()).toMatchObject({ status: 'idle', editedResult: null, sourceReport: '' });
    expect(await t.review.save(patient)).toBe(null);
    expect(t.saves).toHaveLength(0);
    // The in-flight flag went with the reset: a new review can edit at once.
    t.review.setSourceReport(SOURCE);
    t.review.setCorrection('add');
    void t.review.startEdit(patient);
    expect(t.streams).toHaveLength(2);
  });

  it.each([
    ['reset', (r: ReturnType<typeof setUp>['review']) => r.reset()],
    ['the screen going', (r: ReturnType<typeof setUp>['review']) => r.dispose()],
  ])('%s ends the running stream by its signal; the next edit streams with a signal of its own', async (_name, end) => {
    const t = setUp();
    t.review.setCorrection('add');
    void t.review.startEdit(patient);
    const first = t.streams[0].h.signal;
    expect(first?.aborted).toBe(false);
    end(t.review);
    expect(first?.aborted).toBe(true);
    t.streams[0].h.onDone(FIRST);
    expect(t.s().editedResult).toBe(null);
    t.review.setSourceReport(SOURCE);
    t.review.setCorrection('add');
    void t.review.startEdit(patient);
    expect(t.streams[1].h.signal?.aborted).toBe(false);
  });
});

describe('another source after a result', () => {
  const B = 'FINDINGS:\nPatient B: a small left effusion.\n\nIMPRESSION:\nLeft effusion.';

  it('is never committed under the old result: the next edit and a save keep each report with its own text', async () => {
    const t = await edited();
    t.review.setSourceReport(B);
    // A save now stores the result with the text it was made from.
    void t.review.save(patient);
    expect(t.saves[0].request).toMatchObject({ source_report: SOURCE, original_source_report: SOURCE });
    t.saves[0].answer.resolve({ id: 1 });
    await Promise.resolve();
    t.review.setCorrection('add a pleural thickening');
    void t.review.startEdit(patient);
    expect(t.streams[1].request.source_report).toBe(B);
    expect(t.s()).toMatchObject({ iterations: [], originalSourceReport: B, sourceReport: B });
  });

  it('with CRLF line ends compares and rebuilds on LF', async () => {
    const t = setUp();
    t.review.setSourceReport('FINDINGS:\r\nLine one.\r\nLine two.\r\n\r\nIMPRESSION:\rNormal.');
    expect(t.s()).toMatchObject({ sourceReport: 'FINDINGS:\nLine one.\nLine two.\n\nIMPRESSION:\nNormal.', originalSourceReport: 'FINDINGS:\nLine one.\nLine two.\n\nIMPRESSION:\nNormal.' });
    t.review.setCorrection('add');
    void t.review.startEdit(patient);
    t.streams[0].h.onDone(result('r', [section('FINDINGS', 'Line one.\r\nLine two.'), section('IMPRESSION', 'Abnormal.', true)]));
    expect(t.s().editedResult!.sections[0].body).toBe('Line one.\nLine two.');
  });
});

describe('parseSource after a result', () => {
  it.each([
    ['success', async () => ({ sections: [{ name: 'FINDINGS' }] }), { status: 'edited', parsedSourceSections: [{ name: 'FINDINGS' }] }],
    ['failure', async () => Promise.reject(new Error('HTTP 500')), { status: 'parse_error', errorMessage: 'HTTP 500', parsedSourceSections: null }],
  ])('keeps the result (%s)', async (_n, answer, expected) => {
    const t = await edited();
    t.service.parseSourceReport.mockImplementation(answer as never);
    const run = t.review.parseSource();
    expect(t.s()).toMatchObject({ status: 'parsing', editedResult: FIRST });
    await run;
    expect(t.s()).toMatchObject({ ...expected, editedResult: FIRST });
  });

  it('after a failed save gives the save failure back', async () => {
    const t = await edited();
    const saving = t.review.save(patient);
    t.saves[0].answer.reject(new Error('down'));
    await saving;
    await t.review.parseSource();
    expect(t.s()).toMatchObject({ status: 'error', errorMessage: 'down', saveError: 'down' });
  });

  it('an answer that arrives while an edit runs sets only the parsed sections', async () => {
    const t = await edited();
    const answer = deferred<{ sections: Array<{ name: string }> }>();
    t.service.parseSourceReport.mockImplementation(() => answer.promise);
    const run = t.review.parseSource();
    t.review.setCorrection('second');
    void t.review.startEdit(patient);
    answer.resolve({ sections: [{ name: 'FINDINGS' }] });
    await run;
    expect(t.s().status).toBe('editing');
    expect(t.review.isInFlight()).toBe(true);
  });
});

describe('settleQcReview', () => {
  const never = vi.fn(async () => {
    throw new Error('not asked');
  });

  it('lets an empty or saved review go without asking', async () => {
    const t = setUp();
    expect(await settleQcReview(t.review, patient, never)).toBe(true);
    const e = await edited();
    void e.review.save(patient);
    e.saves[0].answer.resolve({ id: 1 });
    await Promise.resolve();
    await Promise.resolve();
    expect(await settleQcReview(e.review, patient, never)).toBe(true);
    expect(e.saves).toHaveLength(1);
    expect(never).not.toHaveBeenCalled();
  });

  it('saves an unsaved result first; a failed save keeps it; the next call asks and passes the answer on', async () => {
    const t = await edited();
    const first = settleQcReview(t.review, patient, never);
    await vi.waitFor(() => expect(t.saves).toHaveLength(1));
    t.saves[0].answer.reject(new Error('HTTP 500: down'));
    expect(await first).toBe(false);
    for (const answer of [false, true]) {
      const ask = vi.fn(async () => answer);
      expect(await settleQcReview(t.review, patient, ask)).toBe(answer);
      expect(ask).toHaveBeenCalledWith(expect.objectContaining({ saveError: 'HTTP 500: down' }));
    }
    expect(t.saves).toHaveLength(1);
  });

  it('waits for a save that is out, then decides on its outcome', async () => {
    const t = await edited();
    void t.review.save(patient);
    const settled = settleQcReview(t.review, patient, never);
    t.saves[0].answer.resolve({ id: 7 });
    expect(await settled).toBe(true);
    expect(t.saves).toHaveLength(1);
  });
});
