import { describe, expect, it, vi } from 'vitest';
import { copyReport, editRatio, type CopyDeps, type CopyState } from './copyReport';
import { formatReportForClipboard } from './formatReportForClipboard';

class FakeItem {
  constructor(readonly items: Record<string, Blob>) {}
}

function rig(overrides: Partial<CopyDeps> = {}) {
  const written: Array<{ kind: 'item'; types: Record<string, string> } | { kind: 'text'; text: string }> = [];
  const clipboard = {
    write: vi.fn(async (items: ClipboardItems) => {
      const types: Record<string, string> = {};
      for (const [type, blob] of Object.entries((items[0] as unknown as FakeItem).items)) types[type] = await blob.text();
      written.push({ kind: 'item', types });
    }),
    writeText: vi.fn(async (text: string) => {
      written.push({ kind: 'text', text });
    }),
  };
  const analytics = { reportCopied: vi.fn() };
  const fetch = vi.fn(async () => new Response(null, { status: 204 }));
  const log = vi.fn();
  const deps: CopyDeps = {
    clipboard,
    ClipboardItem: FakeItem as unknown as CopyDeps['ClipboardItem'],
    analytics,
    fetch: fetch as unknown as typeof globalThis.fetch,
    collectorUrl: 'http://127.0.0.1:9/',
    uuid: () => 'uuid-1',
    log,
    ...overrides,
  };
  return { deps, written, clipboard, analytics, fetch, log };
}

const REPORT = 'CT Brain\nFINDINGS\nNo bleed.';
const state = (s: Partial<CopyState> = {}): CopyState => ({
  reportText: REPORT,
  reportId: 42,
  studyName: 'CT Brain',
  baselineText: REPORT,
  editCount: 0,
  regenerationCount: 0,
  userId: 'u-1',
  ...s,
});

describe('editRatio', () => {
  it.each([
    ['unchanged text', 'abcd', 'abcd', 0],
    ['empty baseline', '', 'abcd', 0],
    ['empty current text', 'abcd', '', 0],
    ['one of four characters changed', 'abcd', 'abXd', 0.25],
    ['text grown to twice its length', 'ab', 'abcd', 0.5],
    ['an insertion at the start shifts every position', 'abcd', 'Xabcd', 1],
  ])('%s', (_name, before, after, ratio) => {
    expect(editRatio(before, after)).toBeCloseTo(ratio, 10);
  });
});

describe('copyReport', () => {
  it('does nothing for an empty report text', () => {
    const r = rig();
    expect(copyReport(state({ reportText: '', editCount: 3 }), r.deps)).toBeUndefined();
    expect(r.clipboard.write).not.toHaveBeenCalled();
    expect(r.clipboard.writeText).not.toHaveBeenCalled();
    expect(r.analytics.reportCopied).not.toHaveBeenCalled();
    expect(r.fetch).not.toHaveBeenCalled();
  });

  it('writes one item with the HTML and the plain form', async () => {
    const r = rig();
    await copyReport(state(), r.deps);
    expect(r.written).toEqual([{ kind: 'item', types: { 'text/html': formatReportForClipboard(REPORT).html, 'text/plain': formatReportForClipboard(REPORT).plain } }]);
    expect(r.log).not.toHaveBeenCalled();
  });

  it('writes the plain text where the clipboard takes no items', async () => {
    for (const overrides of [{ ClipboardItem: undefined }, { clipboard: { writeText: rig().clipboard.writeText } }]) {
      const r = rig(overrides);
      await copyReport(state(), r.deps);
      const writeText = (r.deps.clipboard as { writeText: ReturnType<typeof vi.fn> }).writeText;
      expect(writeText).toHaveBeenCalledWith(formatReportForClipboard(REPORT).plain);
      expect(r.clipboard.write).not.toHaveBeenCalled();
    }
  });

  it('falls back to the plain text once when the clipboard refuses, and stays silent after that', async () => {
    const refused = new Error('Document is not focused.');
    const r = rig();
    r.clipboard.write.mockRejectedValueOnce(refused);
    await expect(copyReport(state(), r.deps)).resolves.toBe(true);
    expect(r.log).toHaveBeenCalledWith('Copy failed:', refused);
    expect(r.written).toEqual([{ kind: 'text', text: formatReportForClipboard(REPORT).plain }]);

    const r2 = rig();
    r2.clipboard.write.mockRejectedValueOnce(refused);
    r2.clipboard.writeText.mockRejectedValueOnce(new Error('again'));
    // Both writes refused: the caller is told, so it never shows "Copied".
    await expect(copyReport(state(), r2.deps)).resolves.toBe(false);
    expect(r2.clipboard.writeText).toHaveBeenCalledTimes(1);
  });

  it('counts an untouched copy with ratio 0 and sends no edit event', async () => {
    const r = rig();
    await copyReport(state(), r.deps);
    expect(r.analytics.reportCopied).toHaveBeenCalledWith(42, 0, 0, 'CT Brain', 0);
    expect(r.fetch).not.toHaveBeenCalled();
  });

  it('does not wait for the clipboard before counting the copy', () => {
    const r = rig();
    r.clipboard.write.mockReturnValueOnce(new Promise(() => {}));
    void copyReport(state({ editCount: 1, reportText: `${REPORT}!` }), r.deps);
    expect(r.analytics.reportCopied).toHaveBeenCalledTimes(1);
    expect(r.fetch).toHaveBeenCalledTimes(1);
  });

  it('posts the manual edit against the baseline to the collector', async () => {
    const r = rig();
    const edited = REPORT.replace('No bleed.', 'No bleed seen.');
    await copyReport(state({ reportText: edited, editCount: 2, regenerationCount: 1 }), r.deps);
    expect(r.analytics.reportCopied).toHaveBeenCalledWith(42, 2, 1, 'CT Brain', editRatio(REPORT, edited));
    expect(r.fetch).toHaveBeenCalledTimes(1);
    const [url, init] = r.fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:9/api/v1/events/edit');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(JSON.parse(init.body as string)).toEqual({
      report_id: 42,
      user_id: 'u-1',
      session_id: 'uuid-1',
      study_type: 'CT Brain',
      previous_text: REPORT,
      current_text: edited,
      edit_source: 'manual',
    });
  });

  it('sends no reportCopied without a stored report, and null fields in the edit event', async () => {
    for (const reportId of [0, null, undefined]) {
      const r = rig();
      await copyReport(state({ reportId, studyName: '', editCount: 1, userId: null }), r.deps);
      expect(r.analytics.reportCopied).not.toHaveBeenCalled();
      const body = JSON.parse((r.fetch.mock.calls[0] as unknown as [string, RequestInit])[1].body as string);
      expect(body).toMatchObject({ report_id: null, study_type: null, user_id: null });
    }
  });

  it('sends no edit event without a baseline text', async () => {
    const r = rig();
    await copyReport(state({ baselineText: '', editCount: 5 }), r.deps);
    expect(r.fetch).not.toHaveBeenCalled();
    expect(r.analytics.reportCopied).toHaveBeenCalledWith(42, 5, 0, 'CT Brain', 0);
  });

  it('ignores a collector that is down', async () => {
    const r = rig({ fetch: vi.fn(async () => { throw new TypeError('Failed to fetch'); }) as unknown as typeof fetch });
    await expect(copyReport(state({ editCount: 1, reportText: 'x' }), r.deps)).resolves.toBe(true);
  });
});
