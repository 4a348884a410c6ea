import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest';
import { createReportService } from './reportService';
import { toReportListItem, type Report, type StreamEvent, type StreamHandlers } from './reportTypes';
import { fakeApi, fakeStreamHost } from '../testing';

function recorder(): StreamHandlers & { log: unknown[][] } {
  const log: unknown[][] = [];
  const rec = (name: string) => (...args: unknown[]) => void log.push([name, ...args]);
  return {
    log,
    onReportId: rec('reportId'),
    onNodeComplete: rec('node'),
    onInterrupt: rec('interrupt'),
    onDone: rec('done'),
    onError: rec('error'),
    onToken: rec('token'),
    onObservationLine: rec('line'),
    onReportShell: rec('shell'),
    onObservationsDone: rec('obsDone'),
    onImpressionAdvice: rec('impression'),
    onChangeAnalysis: rec('change'),
    onSectionComplete: rec('section'),
    onFullRebuildRedirect: rec('redirect'),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('REST operations', () => {
  it.each([
    ['listReports page 0 sends no page key', (s: ReturnType<typeof createReportService>) => s.listReports({ page: 0, page_size: 10 }), ['GET', '/api/v2/reports?page_size=10']],
    ['listReports without arguments', (s: ReturnType<typeof createReportService>) => s.listReports(), ['GET', '/api/v2/reports']],
    ['listReports both keys', (s: ReturnType<typeof createReportService>) => s.listReports({ page: 2, page_size: 10 }), ['GET', '/api/v2/reports?page=2&page_size=10']],
    ['versions default to 5', (s: ReturnType<typeof createReportService>) => s.getReportVersions(7), ['GET', '/api/v2/reports/7/versions?limit=5']],
    ['update', (s: ReturnType<typeof createReportService>) => s.updateReport(7, { restructure_report: 'x' }), ['PUT', '/api/v2/reports/7', { restructure_report: 'x' }]],
    ['new version', (s: ReturnType<typeof createReportService>) => s.createNewVersion(7, { restructure_report: 'x' }), ['POST', '/api/v2/reports/7/versions', { restructure_report: 'x' }]],
    ['delete', (s: ReturnType<typeof createReportService>) => s.deleteReport(7), ['DELETE', '/api/v2/reports/7']],
    ['resume (legacy)', (s: ReturnType<typeof createReportService>) => s.resumeReportGeneration(3, 4, 'CT'), ['POST', '/api/v2/report-generation/resume-generate-report/', { report_id: 3, template_id: 4, template_name: 'CT' }]],
  ])('%s', async (_name, run, expected) => {
    const { api, calls } = fakeApi();
    await run(createReportService({ api: api as never }));
    expect(calls).toEqual([expected]);
  });

  it('logs a failure with its own text and raises the same error', async () => {
    const { api } = fakeApi();
    const err = new Error('down');
    api.fail = err;
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = createReportService({ api: api as never });
    await expect(s.getReportById(9)).rejects.toBe(err);
    await expect(s.getReportVersions(9)).rejects.toBe(err);
    expect(spy.mock.calls.map((c) => [c[0], c[1]])).toEqual([
      ['Failed to get report:', err],
      ['Failed to get report versions:', err],
    ]);
    spy.mockRestore();
  });
});

describe('list form', () => {
  const version = { version_id: 1, version_number: 1, version_label: null, created_at: '', updated_at: '', restructure_report: '', findings: '', template_id: null, diagnosis_tags: ['a'] };
  const base: Report = { report_id: 12, title: '', transcript: 'x'.repeat(60), age: 40, gender: 'male', created_at: '', updated_at: '', latest_version: version };
  it.each([
    [{}, 'x'.repeat(50), 'Draft'],
    [{ title: 'CT Brain' }, 'CT Brain', 'Draft'],
    [{ transcript: '', title: null }, 'Untitled', 'Draft'],
    [{ latest_version: { ...version, version_label: 'Final' } }, 'x'.repeat(50), 'Final'],
  ])('%j', (patch, studyName, status) => {
    const item = toReportListItem({ ...base, ...patch } as Report);
    expect(item).toMatchObject({ id: '12', order_id: 'ORD-12', study_name: studyName, status, patient_age: 40, patient_gender: 'male' });
  });
});

describe('_streamSSE', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function start(token: string | null = 'tok') {
    const { api } = fakeApi();
    api.getFirebaseToken.mockResolvedValue(token);
    const host = fakeStreamHost();
    const s = createReportService({ api: api as never, invoke: host.invoke, createChannel: host.createChannel as never });
    const h = recorder();
    const p = s.generateReportStream('two point five mm', 'u1', h);
    let settled: string | null = null;
    p.then(() => (settled = 'resolved'), (e) => (settled = `rejected:${e}`));
    await vi.advanceTimersByTimeAsync(0);
    return { api, host, h, settled: () => settled };
  }

  it('asks for the current token without a refresh and sends url, body and token', async () => {
    const { api, host } = await start(null);
    expect(api.getFirebaseToken).toHaveBeenCalledWith();
    expect(host.invoked).toEqual([
      {
        cmd: 'stream_sse_request',
        url: 'http://api.test/agentic/api/v3/report-generation/generate-report-stream',
        body: JSON.stringify({ transcript_text: 'two point five mm', report_id: 0, user_id: 'u1' }),
        authToken: null,
        onEvent: '__channel__:1',
      },
    ]);
  });

  it('dispatches every kind, drops what follows "done", and resolves once', async () => {
    const { host, h, settled } = await start();
    host.send(
      { event: 'report_id', data: { report_id: 5 } },
      { event: 'node_complete', node: 'extractor', data: { patient_metadata: { age: 40 } } },
      { event: 'token', data: { node: 'generator', content: 'ab' } },
      { event: 'report_shell', data: { prose: 'HISTORY' } },
      { event: 'observation_line', data: { content: 'line' } },
      { event: 'observations_done', data: { prose: 'a\nb' } },
      { event: 'impression_advice', data: { prose: 'IMPRESSION' } },
      { event: 'change_analysis', data: { execution_path: 'surgical', affected_sections: ['FINDINGS'] } },
      { event: 'section_complete', data: { section: 'FINDINGS', content: 'x' } },
      { event: 'full_rebuild_redirect', data: {} },
      { event: 'mystery', data: {} },
      { event: 'done', data: { report_id: 5 } },
      { event: 'error', message: 'late' },
      { event: 'observation_line', data: { content: 'late' } },
    );
    host.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.log.map((l) => l[0])).toEqual(['reportId', 'node', 'token', 'shell', 'line', 'obsDone', 'impression', 'change', 'section', 'redirect', 'done']);
    expect(h.log[0]).toEqual(['reportId', 5]);
    expect(h.log[2]).toEqual(['token', 'generator', 'ab']);
    expect(settled()).toBe('resolved');
  });

  it('an error event without a message calls onError with no text', async () => {
    const { host, h } = await start();
    host.send({ event: 'error' });
    expect(h.log).toEqual([['error', undefined]]);
  });

  it('a throwing handler is logged and the next event still arrives', async () => {
    const { host, h } = await start();
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    h.onObservationLine = () => {
      throw new Error('boom');
    };
    host.send({ event: 'observation_line', data: { content: 'x' } }, { event: 'done', data: {} });
    expect(spy.mock.calls[0][0]).toBe('Failed to handle SSE event:');
    expect(h.log).toEqual([['done', {}]]);
    spy.mockRestore();
  });

  it('the end of the host call without a terminal event is "Stream ended unexpectedly"', async () => {
    const { host, h, settled } = await start();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.log).toEqual([['error', 'Stream ended unexpectedly']]);
    expect(settled()).toBe('resolved');
  });

  it('a host rejection reaches onError with its text and then rejects', async () => {
    const { host, h, settled } = await start();
    host.reject('HTTP 401: {"detail":"Not authenticated"}');
    await vi.advanceTimersByTimeAsync(0);
    expect(h.log).toEqual([['error', 'HTTP 401: {"detail":"Not authenticated"}']]);
    expect(settled()).toBe('rejected:HTTP 401: {"detail":"Not authenticated"}');
  });

  it('a rejection after "done" is dropped and the promise stays resolved', async () => {
    const { host, h, settled } = await start();
    host.send({ event: 'done', data: {} });
    host.reject(new Error('late'));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.log).toEqual([['done', {}]]);
    expect(settled()).toBe('resolved');
  });

  it('silence is given up between 240 s and 250 s; unknown kinds keep it alive', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const quiet = await start();
    await vi.advanceTimersByTimeAsync(240_000);
    expect(quiet.h.log).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(quiet.h.log).toEqual([['error', 'Stream timed out']]);
    expect(quiet.settled()).toBe('resolved');
    quiet.host.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(quiet.h.log).toHaveLength(1);

    const chatty = await start();
    for (let i = 0; i < 6; i++) {
      await vi.advanceTimersByTimeAsync(200_000);
      chatty.host.send({ event: 'heartbeat' });
    }
    expect(chatty.h.log).toEqual([]);
    expect(chatty.settled()).toBe(null);
  });
});
