import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest';
import { createFloaterStore } from './floaterStore';
import { createFloaterModes } from './floaterModes';

function setUp(script: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const store = createFloaterStore();
  const calls: Array<[string, Record<string, unknown>]> = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    calls.push([cmd, args]);
    return script[cmd]?.(args) ?? null;
  });
  const readWindow = vi.fn(async () => ({ position: { x: 100, y: 80 }, size: { width: 400, height: 160 }, scale: 1, monitor: { position: { x: 0, y: 0 } } }));
  const modes = createFloaterModes({ store, invoke, readWindow, viewport: () => ({ width: 1000, height: 800 }), analytics: { newReportStarted: vi.fn() } });
  return { store, modes, calls, readWindow, state: () => store.getState() };
}

// The page's root element, which report mode hides while the host resizes the window.
function pageRoot() {
  const root = document.createElement('div');
  root.id = 'root';
  document.body.appendChild(root);
  return root;
}

describe('floater modes', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('expand switches at once with its 400 ms animation, then asks the host', async () => {
    const t = setUp();
    await t.modes.expand();
    expect(t.state()).toMatchObject({ mode: 'expanded', animation: 'expand-from-collapsed' });
    expect(t.calls).toEqual([['toggle_floater', { expanded: true }]]);
    await vi.advanceTimersByTimeAsync(399);
    expect(t.state().animation).toBe('expand-from-collapsed');
    await vi.advanceTimersByTimeAsync(1);
    expect(t.state().animation).toBe(null);
  });

  it('a failed collapse keeps the mode', async () => {
    const t = setUp({ toggle_floater: () => Promise.reject('no window') });
    t.state().set({ mode: 'expanded' });
    await t.modes.collapse();
    expect(t.state().mode).toBe('expanded');
    expect(console.error).toHaveBeenCalledWith('Failed to collapse floater:', 'no window');
  });

  it('report mode: anchor from the window, lock until the 450 ms animation ends', async () => {
    const t = setUp();
    expect(await t.modes.enterReportMode()).toBe(true);
    expect(t.state()).toMatchObject({ mode: 'report', animation: 'panel-enter', anchor: { centerX: 300, centerY: 160 } });
    expect(await t.modes.enterReportMode()).toBe(false);
    t.modes.minimizeReport();
    expect(t.state().animation).toBe('panel-enter');
    await vi.advanceTimersByTimeAsync(450);
    expect(t.modes.locked).toBe(false);
    expect(t.calls.map((c) => c[0])).toEqual(['set_floater_report_mode']);
  });

  // Another animation started while entering report mode must not keep the lock.
  it.each([
    ['F9 (the host expanded the window)', (m: ReturnType<typeof setUp>['modes']) => m.hostSetExpanded()],
    ['"New case"', (m: ReturnType<typeof setUp>['modes']) => void m.nextCase()],
    ['a resumed stream showing the panel', (m: ReturnType<typeof setUp>['modes']) => m.showReportPanel()],
    ['tap-start expanding for dictation', (m: ReturnType<typeof setUp>['modes']) => void m.expandForDictation()],
  ])('the report-mode lock is released 450 ms after entering, even after %s', async (_name, interleave) => {
    const t = setUp();
    await t.modes.enterReportMode();
    await vi.advanceTimersByTimeAsync(100);
    interleave(t.modes);
    await vi.advanceTimersByTimeAsync(350);
    expect(t.modes.locked).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await t.modes.enterReportMode()).toBe(true);
  });

  it('a refused set_floater_report_mode leaves the mode and frees the lock', async () => {
    let refuse = true;
    const t = setUp({ set_floater_report_mode: () => (refuse ? Promise.reject('monitor gone') : null) });
    t.state().set({ mode: 'expanded' });
    await expect(t.modes.enterReportMode()).rejects.toBe('monitor gone');
    expect(t.state()).toMatchObject({ mode: 'expanded', animation: null, anchor: null });
    expect(t.modes.locked).toBe(false);
    refuse = false;
    expect(await t.modes.enterReportMode()).toBe(true);
  });

  // The host's resize would repaint the small window's view at the monitor's size; the page
  // shows again before the panel mounts, and also when the host refuses.
  it.each([
    ['answered', null, 'report'],
    ['refused', 'monitor gone', 'expanded'],
  ])('the page is hidden only while report mode is %s', async (_, refusal, mode) => {
    const root = pageRoot();
    root.style.visibility = 'visible';
    const seen: string[] = [];
    const t = setUp({
      set_floater_report_mode: () => {
        seen.push(root.style.visibility);
        return refusal === null ? null : Promise.reject(refusal);
      },
    });
    t.state().set({ mode: 'expanded' });
    await t.modes.enterReportMode().catch(() => {});
    root.remove();
    expect(seen).toEqual(['hidden']);
    expect(root.style.visibility).toBe('visible');
    expect(t.state().mode).toBe(mode);
  });

  it('a host slow to answer report mode leaves the page hidden for 500 ms at most', async () => {
    const root = pageRoot();
    let answer: () => void = () => {};
    const t = setUp({ set_floater_report_mode: () => new Promise<null>((resolve) => (answer = () => resolve(null))) });
    const entering = t.modes.enterReportMode();
    await vi.advanceTimersByTimeAsync(499);
    expect(root.style.visibility).toBe('hidden');
    await vi.advanceTimersByTimeAsync(1);
    expect(root.style.visibility).toBe('');
    answer();
    expect(await entering).toBe(true);
    root.remove();
    expect(t.state().mode).toBe('report');
  });

  it('an unreadable window falls back to the viewport centre', async () => {
    const t = setUp();
    t.readWindow.mockRejectedValueOnce(new Error('no shell'));
    await t.modes.enterReportMode();
    expect(t.state().anchor).toEqual({ centerX: 500, centerY: 400 });
  });

  it('minimise twice within 250 ms runs once', async () => {
    const t = setUp();
    t.state().set({ mode: 'report' });
    t.modes.minimizeReport();
    await vi.advanceTimersByTimeAsync(100);
    t.modes.minimizeReport();
    expect(t.state().animation).toBe('panel-exit');
    await vi.advanceTimersByTimeAsync(150);
    expect(t.calls).toEqual([['toggle_floater', { expanded: false }]]);
    expect(t.state()).toMatchObject({ mode: 'collapsed', animation: null });
    await vi.advanceTimersByTimeAsync(500);
    expect(t.calls).toHaveLength(1);
  });

  it('host events switch the mode without calling the host back', () => {
    const t = setUp();
    t.modes.hostSetExpanded();
    t.modes.hostSetExpanded();
    expect(t.state()).toMatchObject({ mode: 'expanded', animation: 'expand-from-collapsed' });
    t.modes.hostSetCollapsed();
    expect(t.state().mode).toBe('collapsed');
    expect(t.calls).toEqual([]);
  });

  it('next case clears the case, runs registered resets and collapses; not while generating', async () => {
    const t = setUp();
    const reset = vi.fn();
    t.modes.onCaseReset(reset);
    t.state().set({ mode: 'report', transcript: 'x', reportText: 'y', currentReport: { report_id: 3 }, recordedInCase: true, generating: true });
    await t.modes.nextCase();
    expect(t.state().mode).toBe('report');
    t.state().set({ generating: false });
    await t.modes.nextCase();
    expect(t.state()).toMatchObject({ mode: 'collapsed', transcript: '', reportText: '', currentReport: null, recordedInCase: false, caseSerial: 1 });
    expect(reset).toHaveBeenCalledOnce();
    expect(t.calls).toEqual([['toggle_floater', { expanded: false }]]);
  });

  it('next case that may not drop the case keeps it and shows the report panel, from the pill too', async () => {
    const t = setUp();
    t.modes.guardCaseEnd(async () => false);
    t.state().set({ mode: 'collapsed', reportText: 'kept', currentReport: { report_id: 7 } });
    await t.modes.nextCase();
    expect(t.state()).toMatchObject({ mode: 'report', reportText: 'kept', currentReport: { report_id: 7 } });
    expect(t.calls).toEqual([['set_floater_report_mode', { enabled: true }]]);
  });

  it.each([
    ['minimise from report mode', 'report' as const, (m: ReturnType<typeof setUp>['modes']) => m.minimizeReport(), 1],
    ['the host collapsing report mode', 'report' as const, (m: ReturnType<typeof setUp>['modes']) => m.hostSetCollapsed(), 1],
    ['the host expanding report mode', 'report' as const, (m: ReturnType<typeof setUp>['modes']) => m.hostSetExpanded(), 1],
    ['the host collapsing the bubble', 'expanded' as const, (m: ReturnType<typeof setUp>['modes']) => m.hostSetCollapsed(), 0],
  ])('%s tells the report it is left (%s)', (_name, mode, act, times) => {
    const t = setUp();
    const left = vi.fn();
    t.modes.onReportLeave(left);
    t.state().set({ mode });
    act(t.modes);
    expect(left).toHaveBeenCalledTimes(times);
  });
});
