import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advanceStage, stageLabel } from './stages';
import { createReveal } from './reveal';
import { detailsSentence, loadAllTemplates, matchPercent, searchTemplates } from './interrupts';

describe('stages', () => {
  it('never move back, ignore unknown names', () => {
    let s = '';
    for (const name of ['routing', 'critic_semantic', 'pass1', 'nonsense', 'extractor', 'format_and_store']) s = advanceStage(s, name);
    expect(s).toBe('format_and_store');
    expect(stageLabel(advanceStage('critic_semantic', 'pass1'))).toBe('Finalizing report');
    expect(stageLabel('')).toBe('Extracting details');
  });
});

describe('reveal', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    let text = '';
    const shown: string[] = [];
    const reveal = createReveal({
      getText: () => text,
      setText: (t) => {
        text = t;
        shown.push(t);
      },
      now: () => Date.now(),
    });
    return { reveal, shown, text: () => text };
  }

  it('queues fast lines one per 55 ms, "OBSERVATIONS:" first; observations_done keeps what was shown', () => {
    const { reveal, shown, text } = setup();
    reveal.shell('CT BRAIN');
    reveal.observationLine('A.');
    reveal.observationLine('B.');
    reveal.observationLine('C.');
    expect(text()).toBe('CT BRAIN\n\nOBSERVATIONS:');
    vi.advanceTimersByTime(54);
    expect(text()).toBe('CT BRAIN\n\nOBSERVATIONS:');
    vi.advanceTimersByTime(1);
    expect(text()).toBe('CT BRAIN\n\nOBSERVATIONS:\nA.');
    reveal.observationsDone('OBSERVATIONS:\nA.\nB.\nC.');
    expect(reveal.revealedCount).toBe(2);
    vi.advanceTimersByTime(55 * 3);
    expect(text()).toBe('CT BRAIN\n\nOBSERVATIONS:\nA.\nB.\nC.');
    expect(new Set(shown).size).toBe(shown.length);
  });

  it('holds the final text back until the last line, and a late line still waits its 55 ms', async () => {
    const { reveal, text } = setup();
    reveal.observationLine('A.');
    reveal.observationLine('B.');
    reveal.finalText('FINAL');
    const idle = vi.fn();
    void reveal.whenIdle().then(idle);
    expect(text()).toBe('OBSERVATIONS:');
    vi.advanceTimersByTime(110);
    expect(text()).toBe('FINAL');
    await Promise.resolve();
    expect(idle).toHaveBeenCalled();

    const r2 = setup();
    r2.reveal.observationLine('A.');
    vi.advanceTimersByTime(55);
    vi.advanceTimersByTime(10);
    r2.reveal.observationLine('B.');
    expect(r2.text()).toBe('OBSERVATIONS:\nA.');
    vi.advanceTimersByTime(45);
    expect(r2.text()).toBe('OBSERVATIONS:\nA.\nB.');
  });

  it('shows the final text at once when nothing is being revealed', () => {
    const { reveal, text } = setup();
    reveal.finalText('FINAL');
    expect(text()).toBe('FINAL');
  });
});

describe('interrupt helpers', () => {
  it.each([
    [0.9, [90, 77, 64, 51, 50]],
    [0.61, [61, 50, 50]],
    [0, [50]],
  ])('confidence %s gives %j', (c, figures) => {
    expect(figures.map((_, i) => matchPercent(c, i))).toEqual(figures);
  });

  it('builds the details sentence from empty answers', () => {
    expect(detailsSentence('', '', 'brain scan')).toBe('Patient is . Study: . brain scan');
    expect(detailsSentence('male', 'CT Brain', 'x')).toBe('Patient is male. Study: CT Brain. x');
  });

  it('merges own and system templates page by page without repeats, and searches as typed, at most 8', async () => {
    const item = (id: number, name: string, modality: string | null = null) => ({ id, name, study_fk: null, study_name: null, modality, is_default: false, is_system_template: false, created_at: '' });
    const pages = [[item(2, 'CT Head'), item(3, 'MR Knee', 'MR')], [item(4, 'US Abdomen')]];
    const getSystemTemplates = vi.fn(async (q?: { page?: number }) => ({ items: pages[(q?.page ?? 1) - 1], total: 3, page: q?.page ?? 1, page_size: 100, total_pages: 2 }));
    const list = await loadAllTemplates({ getTemplates: async () => [item(1, 'Mine'), item(2, 'CT Head')], getSystemTemplates });
    expect(list.map((t) => t.id)).toEqual([1, 2, 3, 4]);
    expect(getSystemTemplates.mock.calls.map((c) => c[0])).toEqual([
      { page: 1, page_size: 100, is_active: true },
      { page: 2, page_size: 100, is_active: true },
    ]);
    expect(searchTemplates(list, 'mr').map((t) => t.id)).toEqual([3]);
    expect(searchTemplates(list, 'head ').map((t) => t.id)).toEqual([]);
    const many = Array.from({ length: 12 }, (_, i) => ({ id: i, name: `CT ${i}`, studyName: null, modality: null }));
    expect(searchTemplates(many, 'ct')).toHaveLength(8);
  });
});
