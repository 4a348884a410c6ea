import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { Floater } from './Floater';
import { generationFlows, ReportPanelSlot } from './ReportPanelSlot';
import { createFloaterStore } from './state/floaterStore';
import { createFloaterSession } from './session/floaterSession';
import { FloaterSessionProvider } from './session/FloaterSessionProvider';

// Each part of report mode counts its renders; what they draw is the real thing.
const renders = vi.hoisted(() => ({ header: 0, body: 0, footer: 0, window: 0 }));
vi.mock('./report/ReportPanel', async (real) => {
  const m = await real<typeof import('./report/ReportPanel')>();
  return {
    ...m,
    ReportPanelHeader: (p: Parameters<typeof m.ReportPanelHeader>[0]) => (renders.header++, m.ReportPanelHeader(p)),
    ReportBody: (p: Parameters<typeof m.ReportBody>[0]) => (renders.body++, m.ReportBody(p)),
    ReportFooter: (p: Parameters<typeof m.ReportFooter>[0]) => (renders.footer++, m.ReportFooter(p)),
  };
});
vi.mock('./components/ReportModeView', async (real) => {
  const m = await real<typeof import('./components/ReportModeView')>();
  return { ...m, ReportModeView: (p: Parameters<typeof m.ReportModeView>[0]) => (renders.window++, m.ReportModeView(p)) };
});

const REPORT = 'CT BRAIN PLAIN\n\nFINDINGS:\nNo bleed.\n\nIMPRESSION:\nNormal.';

function setUp() {
  const store = createFloaterStore();
  const updateReport = vi.fn(async () => ({}));
  const session = createFloaterSession({
    store,
    generation: {
      reports: { updateReport, getReportVersions: vi.fn(async () => ({ versions: [] })) } as never,
      templates: { getTemplates: async () => [], getSystemTemplates: async () => ({ items: [], total: 0 }) } as never,
    },
    modes: { invoke: vi.fn(async () => null), readWindow: async () => Promise.reject(new Error('none')), analytics: { newReportStarted: vi.fn() } },
  });
  store.getState().set({
    mode: 'report',
    panelTab: 'report',
    transcript: 'no bleed',
    reportSourceText: 'no bleed',
    reportText: REPORT,
    currentReport: { report_id: 7, template: { mod_study_name: 'CT Brain' } },
  });
  const view = render(
    <FloaterSessionProvider session={session}>
      <Floater flows={generationFlows} panel={(ctx) => <ReportPanelSlot ctx={ctx} />} prewarmEnabled={false} />
    </FloaterSessionProvider>,
  );
  return { store, session, updateReport, view };
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('report mode re-renders only what shows a changed value', () => {
  it('keys typed in the report re-render nothing after the first; the typed text stays through a blur', async () => {
    vi.useFakeTimers();
    const t = setUp();
    const editor = t.view.container.querySelector<HTMLElement>('.styled-report-content')!;
    expect(editor.textContent).toContain('No bleed.');
    await act(async () => {
      editor.focus();
      await vi.advanceTimersByTimeAsync(0);
    });
    const line = [...editor.querySelectorAll('.report-body-line')].find((l) => l.textContent === 'No bleed.')!;
    const text = document.createTreeWalker(line, NodeFilter.SHOW_TEXT).nextNode() as Text;
    const sel = document.getSelection()!;
    sel.collapse(text, text.length);
    await act(async () => void fireEvent.keyUp(editor, { key: 'End' }));

    const typeKey = () =>
      act(async () => {
        text.data += 'e';
        sel.collapse(text, text.length);
        fireEvent.input(editor);
        fireEvent.keyUp(editor, { key: 'e' });
      });
    const counted = async (step: () => Promise<unknown>) => {
      const before = { ...renders };
      await step();
      return {
        header: renders.header - before.header,
        body: renders.body - before.body,
        footer: renders.footer - before.footer,
        window: renders.window - before.window,
      };
    };
    expect(await counted(typeKey)).toEqual({ header: 0, body: 1, footer: 0, window: 0 });
    expect(await counted(typeKey)).toEqual({ header: 0, body: 0, footer: 0, window: 0 });
    const typed = REPORT.replace('No bleed.', 'No bleed.ee');
    expect(t.store.getState()).toMatchObject({ reportText: typed, editCount: 2, insertionTarget: 'report' });
    expect(t.store.getState().reportCaret).toBe(REPORT.indexOf('No bleed.') + 'No bleed.ee'.length);

    // Leaving the editor redraws it from the typed text, not from the one it was last given.
    await act(async () => void fireEvent.blur(editor));
    expect(editor.textContent).toContain('No bleed.ee');
    // The typed text is what the auto-save stores.
    await act(async () => void (await vi.advanceTimersByTimeAsync(1500)));
    expect(t.updateReport).toHaveBeenLastCalledWith(7, { restructure_report: typed });
    // A text from elsewhere (undo) is shown.
    await act(async () => t.session.report.undo());
    expect(t.store.getState().reportText).toBe(REPORT);
    expect(editor.textContent).not.toContain('No bleed.e');
  });

  it.each([
    ['the generation starting', { generating: true }, { header: 1, body: 1, footer: 1, window: 1 }],
    ['the tab', { panelTab: 'dictation' as const }, { header: 1, body: 1, footer: 0, window: 0 }],
    ['the source text of the report', { reportSourceText: 'no' }, { header: 0, body: 0, footer: 1, window: 0 }],
    ['a dictated insertion', { reportText: `${REPORT} old infarct`, reportCaretRestore: 1 }, { header: 0, body: 1, footer: 0, window: 0 }],
    ['the caret alone', { reportCaret: 3 }, { header: 0, body: 0, footer: 0, window: 0 }],
  ])('%s re-renders what shows it', (_name, patch, want) => {
    const t = setUp();
    const before = { ...renders };
    act(() => t.store.getState().set(patch));
    expect({
      header: renders.header - before.header,
      body: renders.body - before.body,
      footer: renders.footer - before.footer,
      window: renders.window - before.window,
    }).toEqual(want);
  });

  it('a dictated insertion puts the caret after the words', () => {
    const t = setUp();
    const editor = t.view.container.querySelector<HTMLElement>('.styled-report-content')!;
    act(() => t.store.getState().set({ reportCaret: REPORT.indexOf('No bleed.') + 'No bleed.'.length, insertionTarget: 'report' }));
    act(() => t.session.placeDictation('old infarct'));
    expect(editor.textContent).toContain('No bleed. old infarct');
    const sel = document.getSelection()!;
    expect(document.activeElement).toBe(editor);
    expect(sel.anchorNode?.textContent?.slice(0, sel.anchorOffset)).toMatch(/old infarct$/);
  });
});
