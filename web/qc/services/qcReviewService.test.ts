import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createQcReviewService } from './qcReviewService';
import type { StreamEvent } from '../../core/reports';
import { fakeApi, fakeStreamHost } from '../../core/testing';
import type { QcEditHandlers } from '../types';

function recorder(): QcEditHandlers & { log: unknown[][] } {
  const log: unknown[][] = [];
  const rec = (name: string) => (...args: unknown[]) => void log.push([name, ...args]);
  return { log, onRequestId: rec('id'), onChangeAnalysis: rec('plan'), onSectionComplete: rec('section'), onDone: rec('done'), onError: rec('error') };
}

describe('REST operations', () => {
  it.each([
    ['parse', (s: ReturnType<typeof createQcReviewService>) => s.parseSourceReport('FINDINGS:\nx'), ['POST', '/api/v5/qc-review/parse-report', { source_report: 'FINDINGS:\nx' }]],
    ['history defaults to page 1 of 20', (s: ReturnType<typeof createQcReviewService>) => s.listHistory(), ['GET', '/api/v5/qc-review/history?page=1&page_size=20']],
    ['history page 2 of 10', (s: ReturnType<typeof createQcReviewService>) => s.listHistory(2, 10), ['GET', '/api/v5/qc-review/history?page=2&page_size=10']],
    ['stats', (s: ReturnType<typeof createQcReviewService>) => s.getStats(), ['GET', '/api/v5/qc-review/stats']],
  ])('%s', async (_n, run, expected) => {
    const { api, calls } = fakeApi({ ok: 1 });
    await run(createQcReviewService({ api: api as never }));
    expect(calls).toEqual([expected]);
  });

  it('passes a failure on unchanged and logs nothing', async () => {
    const { api } = fakeApi({ ok: 1 });
    const err = new Error('HTTP 403');
    api.fail = err;
    const spy = vi.spyOn(console, 'error');
    await expect(createQcReviewService({ api: api as never }).saveReview({} as never)).rejects.toBe(err);
    expect(spy).not.toHaveBeenCalled();
    spy.mockRestore();
  });
});

describe('editReportStream', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function start() {
    const { api } = fakeApi({ ok: 1 });
    const host = fakeStreamHost(7);
    const s = createQcReviewService({ api: api as never, invoke: host.invoke, createChannel: host.createChannel as never });
    const h = recorder();
    const request = { patient_info: { history: '', organs: [] }, source_report: 'FINDINGS:\nx', correction: 'add y' };
    let settled: string | null = null;
    s.editReportStream(request, h).then(() => (settled = 'resolved'), (e) => (settled = `rejected:${e}`));
    await vi.advanceTimersByTimeAsync(0);
    return { host, h, request, settled: () => settled };
  }

  it('posts the request to the fixed path through the host', async () => {
    const { host, request } = await start();
    expect(host.invoked).toEqual([
      { cmd: 'stream_sse_request', url: 'http://api.test/agentic/api/v5/qc-review/edit-report-stream', body: JSON.stringify(request), authToken: 'tok', onEvent: '__channel__:7' },
    ]);
  });

  it('dispatches the QC kinds, hands section_complete its whole data, and drops what follows done', async () => {
    const { host, h, settled } = await start();
    const section = { section: 'FINDINGS', content: 'x. y.', index: 0 };
    const done = { request_id: 'r1', sections: [], extras: {}, critic_passed: true };
    host.send(
      { event: 'request_id', data: { request_id: 'r1' } },
      { event: 'change_analysis', data: { change_type: 'add_finding', execution_path: 'surgical', affected_sections: ['FINDINGS'] } },
      { event: 'interrupt', data: {} },
      { event: 'node_complete', node: 'x', data: {} },
      { event: 'section_complete', data: section },
      { event: 'done', data: done },
      { event: 'error', message: 'late' },
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(h.log).toEqual([
      ['id', 'r1'],
      ['plan', { change_type: 'add_finding', execution_path: 'surgical', affected_sections: ['FINDINGS'] }],
      ['section', section],
      ['done', done],
    ]);
    expect(settled()).toBe('resolved');
  });

  it.each([
    ['an error without a message', { event: 'error' }, 'Unknown SSE error'],
    ['an error with an empty message', { event: 'error', message: '' }, 'Unknown SSE error'],
    ['an error with a message', { event: 'error', message: 'Pipeline failed' }, 'Pipeline failed'],
  ])('%s', async (_n, event, text) => {
    const { host, h, settled } = await start();
    host.send(event as StreamEvent);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.log).toEqual([['error', text]]);
    expect(settled()).toBe('resolved');
  });

  it('an end without done is "Stream ended unexpectedly", logged without the path', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { host, h } = await start();
    host.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.log).toEqual([['error', 'Stream ended unexpectedly']]);
    expect(warn.mock.calls).toEqual([['[QC SSE] Stream ended without done event']]);
  });

  it('silence is given up between 240 s and 250 s with "Stream timed out"', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { host, h } = await start();
    await vi.advanceTimersByTimeAsync(100_000);
    host.send({ event: 'heartbeat' });
    await vi.advanceTimersByTimeAsync(240_000);
    expect(h.log).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.log).toEqual([['error', 'Stream timed out']]);
    expect(warn.mock.calls).toEqual([['[QC SSE] Stream timed out (no events for 4min)']]);
    host.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.log).toHaveLength(1);
  });

  it('a host refusal reaches onError with its text, then rejects; a throwing handler is logged', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host, h, settled } = await start();
    h.onChangeAnalysis = () => {
      throw new Error('boom');
    };
    host.send({ event: 'change_analysis', data: {} });
    expect(err.mock.calls[0][0]).toBe('[QC SSE] Failed to handle event:');
    host.reject('HTTP 403: {"detail":"Insufficient role"}');
    await vi.advanceTimersByTimeAsync(0);
    expect(h.log).toEqual([['error', 'HTTP 403: {"detail":"Insufficient role"}']]);
    expect(settled()).toBe('rejected:HTTP 403: {"detail":"Insufficient role"}');
  });
});
