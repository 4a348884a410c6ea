import { afterEach, describe, expect, it, vi } from 'vitest';
import { forgetSignedOutUser, signOutWindowReset } from './signOut';
import { createFloaterSession } from './session/floaterSession';
import { createFloaterStore, type FloaterMode } from './state/floaterStore';

function setUp(mode: FloaterMode) {
  const store = createFloaterStore();
  const session = createFloaterSession({
    store,
    generation: { reports: { updateReport: vi.fn(async () => ({})), getReportVersions: vi.fn(async () => ({ versions: [] })) } as never },
    modes: { invoke: vi.fn(async () => null), analytics: { newReportStarted: vi.fn() } },
  });
  store.getState().set({ mode, transcript: 'Patient of the last user', reportText: 'IMPRESSION:\nNormal.' });
  // The shell reports the size it was asked for only a few reads later.
  let size = mode === 'report' ? { width: 1920, height: 1080 } : { width: 560, height: 420 };
  let staleReads = 0;
  const sizeAtCollapse: Array<{ width: number; height: number }> = [];
  const invoke = vi.fn(async (command: string) => {
    if (command === 'set_floater_report_mode') staleReads = 3;
    if (command === 'toggle_floater') sizeAtCollapse.push(size);
    return null;
  });
  const readSize = vi.fn(async () => {
    if (staleReads > 0 && --staleReads === 0) size = { width: 560, height: 420 };
    return size;
  });
  const dictation = { endSession: vi.fn() };
  return { store, session, invoke, dictation, readSize, sizeAtCollapse, sleep: async () => {} };
}

afterEach(() => vi.restoreAllMocks());

describe('sign-out in the floater', () => {
  it.each<[FloaterMode, Array<[string, Record<string, unknown>]>]>([
    // Report mode leaves the monitor-sized window first, then the bubble's size goes too.
    ['report', [['set_floater_report_mode', { enabled: false }], ['toggle_floater', { expanded: false }]]],
    ['expanded', [['toggle_floater', { expanded: false }]]],
    ['collapsed', []],
  ])('from %s: the window is put back to the collapsed pill, the case and the dictation session end', async (mode, commands) => {
    const t = setUp(mode);
    forgetSignedOutUser(t.session, { invoke: t.invoke, dictation: t.dictation, insideHost: () => true, readSize: t.readSize, sleep: t.sleep });
    await signOutWindowReset();
    expect(t.invoke.mock.calls).toEqual(commands);
    // The collapse keeps the centre and bottom of what the shell reports: the bubble's, not the monitor's.
    expect(t.sizeAtCollapse.every((s) => s.width === 560)).toBe(true);
    expect(t.dictation.endSession).toHaveBeenCalledTimes(1);
    expect(t.store.getState()).toMatchObject({ mode: 'collapsed', transcript: '', reportText: '' });
  });

  it('outside the host nothing is asked of a window', () => {
    const t = setUp('report');
    forgetSignedOutUser(t.session, { invoke: t.invoke, dictation: t.dictation, insideHost: () => false, readSize: t.readSize });
    expect(t.invoke).not.toHaveBeenCalled();
    expect(t.dictation.endSession).toHaveBeenCalledTimes(1);
  });
});
